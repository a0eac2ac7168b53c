// The pinned poppler's speed patches (0010-0013: the blend, the bitmap handed over, the glyph
// caches, the output device kept with the document) must change no byte of any page. Every page
// of the identity documents (IdentityCorpus.h: the tests' PDFs, the damaged ones, the machine's
// documentation) rendered by the engine as the add-on has it is compared with the rendering of
// the engine linked against poppler without those patches (pdf_identity_reference, run beside it):
// forwards, backwards and shuffled, each order in a freshly loaded document, so that neither the
// patches nor the pages rendered before a page (the output device kept with the document) may
// change it.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "IdentityCorpus.h"
#include "pdf/PdfPages.h"

namespace identity {

// A document is named in the test's output, not dumped.
void PrintTo(const Document& document, std::ostream* out) { *out << document.name; }

}  // namespace identity

namespace {

// The reference program (pdf_identity_reference) rendering one document, its output read from a
// pipe as the test goes.
class ReferenceRendering {
 public:
  explicit ReferenceRendering(const std::string& document) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::string program = PDFPAGES_IDENTITY_REFERENCE;
    std::string name = document;
    char* arguments[] = {program.data(), name.data(), nullptr};
    if (posix_spawn(&child_, program.c_str(), &actions, nullptr, arguments, environ) != 0) {
      child_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    in_ = ::fdopen(pipeEnds[0], "rb");
    if (in_ == nullptr) ::close(pipeEnds[0]);
  }
  ~ReferenceRendering() { Finish(); }
  ReferenceRendering(const ReferenceRendering&) = delete;
  ReferenceRendering& operator=(const ReferenceRendering&) = delete;

  // The next record of its output; false when there is none.
  bool Next(std::string& bytes) { return in_ != nullptr && identity::ReadRecord(in_, bytes); }

  // Closes the pipe and waits for the program; true when it wrote everything and ended well.
  bool Finish() {
    if (in_ != nullptr) {
      std::fclose(in_);
      in_ = nullptr;
    }
    if (child_ <= 0) return false;
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t child_ = -1;
  std::FILE* in_ = nullptr;
};

class IdentityTest : public ::testing::TestWithParam<identity::Document> {};

TEST_P(IdentityTest, PagesAsWithoutTheSpeedPatchesInEveryOrder) {
  const identity::Document& document = GetParam();
  ReferenceRendering reference(document.name);
  const std::string bytes = document.bytes();
  std::string expected;
  for (const identity::Order order : identity::kOrders) {
    SCOPED_TRACE(Name(order));
    std::string error;
    const std::unique_ptr<CPdfPages> pdf =
        CPdfPages::Load(PdfBytes(bytes.begin(), bytes.end()), error);
    ASSERT_TRUE(reference.Next(expected)) << "the reference program said nothing";
    ASSERT_EQ(pdf ? "pages " + std::to_string(pdf->PageCount()) : error, expected);
    if (!pdf) continue;
    for (const uint32_t page : identity::PagesInOrder(pdf->PageCount(), order)) {
      std::vector<uint8_t> jpeg;
      pdf->RenderJpeg(page, 2560, jpeg);
      ASSERT_TRUE(reference.Next(expected))
          << "the reference program stopped before page " << page + 1;
      EXPECT_TRUE(jpeg.size() == expected.size() &&
                  std::memcmp(jpeg.data(), expected.data(), jpeg.size()) == 0)
          << "page " << page + 1 << ": " << jpeg.size() << " bytes, without the patches "
          << expected.size() << " bytes" << (jpeg.size() == expected.size() ? ", differing" : "");
    }
  }
  EXPECT_FALSE(reference.Next(expected)) << "the reference program rendered more than the test";
  EXPECT_TRUE(reference.Finish()) << "the reference program failed";
}

INSTANTIATE_TEST_SUITE_P(Documents, IdentityTest, ::testing::ValuesIn(identity::Documents()),
                         [](const ::testing::TestParamInfo<identity::Document>& document) {
                           std::string name = document.param.name;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return c == '-' || c == '.'; }, '_');
                           return name;
                         });

}  // namespace
