// A host may unload the add-on while the process lives on: the library goes, with the blocks
// its pool keeps. The add-on starts no thread, neither while it serves nor after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/DiskFiles.h"
#include "fixtures/PdfFixtures.h"
#include "refhost/AddonLibrary.h"
#include "refhost/Host.h"
#include "refhost/Instance.h"
#include "refhost/MemoryFiles.h"
#include "refhost/PageReads.h"

namespace {

std::string Mappings() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

TEST(UnloadTest, TheAddOnStartsNoThreadAndGoesWhenUnloaded) {
  const std::string path = std::filesystem::canonical(PDFPAGES_ADDON_PATH).string();
  ASSERT_EQ(Mappings().find(path), std::string::npos);
  const size_t threads = fixtures::EntriesIn("/proc/self/task");
  {
    refhost::MemoryFiles files;
    const std::vector<char> pdf = fixtures::LetterPages(3);
    files.SetFile("/book.pdf", std::string(pdf.begin(), pdf.end()), 0);
    refhost::Host host(files);
    auto library = std::make_unique<refhost::AddonLibrary>(path);
    ASSERT_EQ(library->Create(host), TOBRI_STATUS_OK);
    refhost::Instance instance;
    ASSERT_EQ(host.CreateInstance(instance), TOBRI_STATUS_OK);
    ASSERT_TRUE(refhost::ReadPages(instance, "/book.pdf", 3, 1, 3, 1));
    // Pages rendered and their blocks kept (in the standalone library), on this thread only.
    EXPECT_EQ(fixtures::EntriesIn("/proc/self/task"), threads);
    EXPECT_NE(Mappings().find(path), std::string::npos);
    host.DestroyInstance(instance);
    host.DestroyAddon();
  }
  EXPECT_EQ(fixtures::EntriesIn("/proc/self/task"), threads);
  EXPECT_EQ(Mappings().find(path), std::string::npos) << "the library is still loaded";
}

}  // namespace
