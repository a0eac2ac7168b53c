// poppler writes its own messages ("poppler/error (123): ...") to standard error, hundreds for
// one damaged PDF. This host decides what its standard error shows: while a StderrFilter lives,
// descriptor 2 is a pipe that a thread reads. Lines that begin "poppler/" are counted and
// dropped, or passed on when verbose; everything else passes on at once and unchanged, partial
// lines included. If the pipe or the thread cannot be had, nothing is filtered.
//
// poppler writes a message in pieces (through std::cerr: "poppler/", the text, "\n"), so a line
// of another thread written between them would be taken for part of it. The tool's own lines
// therefore never go through the pipe: they go to RealStderr() or WriteToStderr, and the pipe
// carries only what others write to descriptor 2.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <thread>

namespace cli {

// `size` bytes to the real standard error (descriptor 2, or the one a StderrFilter saved), in one
// piece among the writes of other threads. Allocates nothing; bytes that cannot be written are
// lost, as on a closed standard error.
void WriteToStderr(const char* text, std::size_t size) noexcept;

// The tool's own standard error, through WriteToStderr: what is written goes out at each '\n',
// at a flush, and when 512 bytes are waiting. Not for several threads at once.
std::ostream& RealStderr();

class StderrFilter {
 public:
  explicit StderrFilter(bool verbose);
  ~StderrFilter();
  StderrFilter(const StderrFilter&) = delete;
  StderrFilter& operator=(const StderrFilter&) = delete;

  // Puts descriptor 2 back as it was, once everything written before has been passed on, and
  // answers how many lines were dropped.
  std::size_t Finish();

 private:
  void Pump();
  // Passes on or drops `text`, the next bytes written; keeps the state of the line it is in.
  void Sift(const char* text, std::size_t size, std::string& out);

  enum class Line { kUndecided, kPassed, kDropped };

  const bool verbose_;
  int saved_ = -1;  // the original descriptor 2
  int readEnd_ = -1;
  std::thread pump_;
  Line line_ = Line::kUndecided;
  std::string start_;  // the start of a line still undecided
  std::size_t dropped_ = 0;
};

// "pdfpages: poppler wrote N messages <context> (--verbose shows them)\n" for the lines a
// filter dropped, or "" when it dropped none.
std::string DroppedSummary(std::size_t dropped, const std::string& context);

}  // namespace cli
