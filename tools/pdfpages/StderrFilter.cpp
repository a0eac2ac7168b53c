#include "pdfpages/StderrFilter.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace cli {
namespace {

constexpr char kPopplerPrefix[] = "poppler/";
constexpr std::size_t kPrefixSize = sizeof kPopplerPrefix - 1;

// A progress bar redraws its line after a '\r' and may never end it with '\n': what follows the
// '\r' starts a line of its own. poppler ends its messages with '\n' only, so a dropped line
// still runs to the '\n'.
bool EndsLine(char c) { return c == '\n' || c == '\r'; }

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to write: the bytes are lost, as on a closed stderr
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

StderrFilter::StderrFilter(bool verbose) : verbose_(verbose) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  readEnd_ = ends[0];
  // The thread starts with every signal blocked: a signal that ends a mount must reach a thread
  // that FUSE can wake, never this one.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = true;
  try {
    pump_ = std::thread([this] { Pump(); });
  } catch (...) {  // no thread to be had: nothing is filtered
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) {
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(saved_);
    readEnd_ = saved_ = -1;
    return;
  }
  std::fflush(stderr);
  // The pipe's write end becomes descriptor 2 without close-on-exec: helpers that this process
  // starts (fusermount3) write into it too.
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
}

StderrFilter::~StderrFilter() { Finish(); }

std::size_t StderrFilter::Finish() {
  if (saved_ < 0) return dropped_;
  std::cerr.flush();
  std::fflush(stderr);
  // Closes the last write end (a child still holding one keeps the pump reading until it ends).
  ::dup2(saved_, STDERR_FILENO);
  pump_.join();
  ::close(readEnd_);
  ::close(saved_);
  readEnd_ = saved_ = -1;
  return dropped_;
}

void StderrFilter::Pump() {
  char chunk[4096];
  std::string out;
  for (;;) {
    const ssize_t n = ::read(readEnd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.clear();
    Sift(chunk, static_cast<std::size_t>(n), out);
    WriteAll(saved_, out);
  }
  // An undecided start that never became a whole line is not poppler's.
  WriteAll(saved_, start_);
  start_.clear();
}

std::string DroppedSummary(std::size_t dropped, const std::string& context) {
  if (dropped == 0) return "";
  return "pdfpages: poppler wrote " + std::to_string(dropped) +
         (dropped == 1 ? " message " : " messages ") + context + " (--verbose shows them)\n";
}

void StderrFilter::Sift(const char* text, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    switch (line_) {
      case Line::kUndecided:
        start_ += c;
        if (start_.size() == kPrefixSize && start_ == kPopplerPrefix) {
          if (verbose_) {
            out += start_;
            line_ = Line::kPassed;
          } else {
            ++dropped_;
            line_ = Line::kDropped;
          }
          start_.clear();
        } else if (EndsLine(c) ||
                   start_.compare(0, start_.size(), kPopplerPrefix, start_.size()) != 0) {
          out += start_;
          start_.clear();
          if (!EndsLine(c)) line_ = Line::kPassed;
        }
        break;
      case Line::kPassed:
        out += c;
        if (EndsLine(c)) line_ = Line::kUndecided;
        break;
      case Line::kDropped:
        if (c == '\n') line_ = Line::kUndecided;
        break;
    }
  }
}

}  // namespace cli
