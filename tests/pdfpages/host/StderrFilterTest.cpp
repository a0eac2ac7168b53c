// The tool's standard error: poppler's own lines held back and counted unless --verbose, every
// other byte passed on unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "../ToolFixture.h"
#include "fixtures/TextChecks.h"
#include "pdfpages/cli/Progress.h"
#include "pdfpages/host/StderrFilter.h"
#include "pdfpages/host/ToolHost.h"
#include "pdfpages/mount/Shielded.h"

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

// A log line sent to the host as the add-on sends it.
void Log(cli::ToolHost& host, int level, const char* text) {
  host.Services().log(host.Services().host_handle, level, text);
}

TEST(StderrFilterTest, TheToolsOwnLinesNeverFallIntoAPopplerLine) {
  // poppler writes a message in three pieces; the add-on's log line and the progress bar, from
  // other threads, may come between them.
  const std::string poppler[] = {"poppler/", "Syntax Error: junk in the content stream", "\n"};
  std::ostringstream bar;  // what the bar draws, drawn again below on the tool's stderr
  {
    cli::Progress progress(bar, true, 2);
    progress.Advance();
  }
  const std::string logged = "[3] \"/a.pdf\": page 2 did not render\n";
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    cli::ToolHost host;
    CapturedStderr captured;
    size_t dropped = 0;
    {
      cli::StderrFilter filter(verbose);
      Write(poppler[0]);
      Log(host, 3, "\"/a.pdf\": page 2 did not render");
      Write(poppler[1]);
      {
        cli::Progress progress(cli::RealStderr(), true, 2);
        progress.Advance();
      }
      Write(poppler[2]);
      dropped = filter.Finish();
    }
    const std::string shown = captured.Text();
    if (!verbose) {
      EXPECT_EQ(dropped, 1u);
      EXPECT_EQ(shown, logged + bar.str());
    } else {
      // poppler's pieces pass on from the pipe whenever its reader gets to them.
      EXPECT_EQ(dropped, 0u);
      EXPECT_EQ(shown.size(), logged.size() + bar.str().size() + poppler[0].size() +
                                  poppler[1].size() + poppler[2].size())
          << shown;
      EXPECT_NE(shown.find(logged), std::string::npos) << shown;
      EXPECT_NE(shown.find(poppler[1]), std::string::npos) << shown;
    }
  }
}

TEST(ToolHostTest, ALogLineTooLongForItsBufferIsCutShort) {
  constexpr size_t kSize = cli::ToolHost::kLogLineSize;
  const std::string prefix = "[4] ";
  struct Case {
    size_t length;  // of the text logged
    size_t kept;    // of it, in the last line and in the echo
  };
  const Case cases[] = {
      {0, 0},
      {100, 100},
      {kSize - prefix.size() - 2, kSize - prefix.size() - 2},  // the echo just fits
      {kSize - 1, kSize - prefix.size() - 2},
      {kSize * 3, kSize - prefix.size() - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    for (size_t i = 0; i < text.size(); i += 10) text[i] = static_cast<char>('0' + i / 10 % 10);
    cli::ToolHost host;
    CapturedStderr captured;
    Log(host, 4, text.c_str());
    const std::string echoed = captured.Text();
    EXPECT_EQ(echoed, prefix + text.substr(0, c.kept) + "\n");
    // The last line keeps what fits its own buffer, at least as much as the echo.
    const std::string last = host.LastLogLine();
    EXPECT_EQ(last, text.substr(0, std::min(c.length, kSize - 1)));
  }
}

TEST(ShieldedTest, AnOperationThatThrowsAnswersEioAndSaysWhatFailed) {
  const std::string longPath = "/" + std::string(2 * cli::ToolHost::kLogLineSize, 'p');
  struct Case {
    const char* name;
    std::string path;
    std::function<int()> op;
    int answer;
    std::string line;  // "" for none
  };
  const Case cases[] = {
      {"answers", "/book.pdf/0003.jpg", [] { return -ENOENT; }, -ENOENT, ""},
      {"out of memory", "/book.pdf/0003.jpg", []() -> int { throw std::bad_alloc(); }, -EIO,
       "pdfpages: open of /book.pdf/0003.jpg failed: std::bad_alloc\n"},
      {"anything thrown", "/book.pdf", []() -> int { throw 42; }, -EIO,
       "pdfpages: open of /book.pdf failed: an exception of unknown type\n"},
      {"a long path", longPath, []() -> int { throw std::bad_alloc(); }, -EIO,
       ("pdfpages: open of " + longPath).substr(0, cli::ToolHost::kLogLineSize - 2) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedStderr captured;
    EXPECT_EQ(cli::Shielded("open", c.path.c_str(), c.op), c.answer);
    EXPECT_EQ(captured.Text(), c.line);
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
