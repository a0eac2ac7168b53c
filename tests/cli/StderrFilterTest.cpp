// The tool's standard error: poppler's own lines held back and counted unless --verbose, every
// other byte passed on unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ToolFixture.h"
#include "fixtures/TextChecks.h"
#include "pdfpages/StderrFilter.h"

namespace {

// Descriptor 2 goes to a file for the object's life.
class CapturedStderr {
 public:
  CapturedStderr() : path_(::testing::TempDir() + "stderr_XXXXXX") {
    const int file = ::mkstemp(path_.data());
    EXPECT_GE(file, 0);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~CapturedStderr() {
    Restore();
    std::remove(path_.c_str());
  }
  // Puts descriptor 2 back and answers what was written to it.
  std::string Text() {
    Restore();
    return ReadFile(path_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

void Write(const std::string& text) {
  ASSERT_EQ(::write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(StderrFilterTest, HoldsBackPopplersLinesAndPassesEverythingElseUnchanged) {
  // Written one piece at a time, as several writers would: a line may arrive in parts.
  // clang-format off
  const std::vector<std::string> pieces = {
      "poppler/error (841): Dictionary key must be a name object\n",
      "[3] \"/a.pdf\": page 2 did not render\n",
      "\r[##   ] 1/3", "\r[#### ] 2/3", "\r[#####] 3/3\n",
      // A bar cleared with a '\r' at the end, then poppler: its line starts after the '\r'.
      "\r[##   ] 1/3", "\r       \r", "poppler/error (7): right after the bar\n",
      "pop", "pler/warning: split across writes\n",
      "poppler", "/ is held back only when whole\n"
      "popcorn\n", "p\n", "\n", "poppler\n",
      "pdfpages: cannot open 0009.jpg\n",
      "no newline at the end"};
  // clang-format on
  struct Case {
    bool verbose;
    size_t dropped;
    std::string shown;
  };
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  const Case cases[] = {
      {true, 0, all},
      {false, 4,
       "[3] \"/a.pdf\": page 2 did not render\n"
       "\r[##   ] 1/3\r[#### ] 2/3\r[#####] 3/3\n"
       "\r[##   ] 1/3\r       \r"
       "popcorn\np\n\npoppler\n"
       "pdfpages: cannot open 0009.jpg\n"
       "no newline at the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verbose ? "verbose" : "quiet");
    CapturedStderr captured;
    size_t dropped = 0;
    {
      cli::StderrFilter filter(c.verbose);
      for (const std::string& piece : pieces) Write(piece);
      dropped = filter.Finish();
    }
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(captured.Text(), c.shown);
  }
}

// A page whose content stream poppler complains about on every render, and renders anyway.
std::vector<char> Grumbling() {
  fixtures::Page page;
  page.content = "1 0 0 rg 10 10 100 100 re f\nfoo bar\nbaz\n";
  return fixtures::MakePdf({page, page});
}

TEST_F(ToolTest, PopplersLinesAreCountedUnlessVerbose) {
  const std::string pdf = Dir() + "/grumbling.pdf";
  WriteFile(pdf, Grumbling());
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "--verbose" : "quiet");
    std::vector<std::string> args = {"pdfpages", "--addon", ADDON_PATH, "cat", pdf, "0002.jpg"};
    if (verbose) args.push_back("--verbose");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    CapturedStderr captured;
    const int status =
        cli::RunTool(static_cast<int>(argv.size()), argv.data(), out, err, {false, true});
    const std::string shown = captured.Text();

    EXPECT_EQ(status, 0) << err.str();
    EXPECT_GT(out.str().size(), 1000u) << "the page is still written";
    if (verbose) {
      EXPECT_NE(shown.find("poppler/"), std::string::npos) << shown;
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_EQ(shown.find("poppler/"), std::string::npos) << shown;
      // Two pages, each complaining more than once.
      EXPECT_GT(fixtures::NumberBetween(err.str(), "pdfpages: poppler wrote ",
                                        " messages about " + pdf + " (--verbose shows them)\n"),
                1)
          << err.str();
    }
  }
}

}  // namespace
