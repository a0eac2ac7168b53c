// A host may unload the add-on while the process lives on. The standalone library's pool runs a
// thread of its own and keeps blocks: both must go with the library, or the thread would run
// code that is no longer mapped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/PdfFixtures.h"
#include "refhost/AddonLibrary.h"
#include "refhost/Host.h"
#include "refhost/Instance.h"
#include "refhost/MemoryFiles.h"
#include "refhost/PageReads.h"

namespace {

int ThreadsNamed(const std::string& wanted) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == wanted) ++count;
  }
  return count;
}

// A new thread names itself once it runs: the count, once it is `expected` or after a while.
int ThreadsNamedAfterAWhile(const std::string& wanted, int expected) {
  int count = ThreadsNamed(wanted);
  for (int tries = 0; tries < 500 && count != expected; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadsNamed(wanted);
  }
  return count;
}

std::string Mappings() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

TEST(UnloadTest, UnloadingTheAddOnEndsThePoolsThreadAndUnmapsTheLibrary) {
  const std::string path = std::filesystem::canonical(PDFPAGES_ADDON_PATH).string();
  ASSERT_EQ(Mappings().find(path), std::string::npos);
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
    // Blocks freed and kept: the thread that lets them go after a while is running.
    EXPECT_EQ(ThreadsNamedAfterAWhile("pdfpages-pool", 1), 1);
    EXPECT_NE(Mappings().find(path), std::string::npos);
    host.DestroyInstance(instance);
    host.DestroyAddon();
  }
  EXPECT_EQ(ThreadsNamed("pdfpages-pool"), 0);
  EXPECT_EQ(Mappings().find(path), std::string::npos) << "the library is still loaded";
}

}  // namespace
