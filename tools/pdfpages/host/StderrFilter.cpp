#include "pdfpages/host/StderrFilter.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "base/Mutex.h"

namespace cli {
namespace {

constexpr char kPopplerPrefix[] = "poppler/";
constexpr std::size_t kPrefixSize = sizeof kPopplerPrefix - 1;

// A progress bar redraws its line after a '\r' and may never end it with '\n': what follows the
// '\r' starts a line of its own. poppler ends its messages with '\n' only, so a dropped line
// still runs to the '\n'.
bool EndsLine(char c) { return c == '\n' || c == '\r'; }

void WriteAll(int fd, const char* text, std::size_t size) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, text + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to write: the bytes are lost, as on a closed stderr
    done += static_cast<std::size_t>(n);
  }
}

// Held for every write to the real standard error, so that one writer's bytes stay together.
Mutex realStderrMutex;
// The real standard error while a filter lives (its saved descriptor 2), else -1.
int realStderr GUARDED_BY(realStderrMutex) = -1;

}  // namespace

void WriteToStderr(const char* text, std::size_t size) noexcept {
  const MutexLock lock(realStderrMutex);
  WriteAll(realStderr >= 0 ? realStderr : STDERR_FILENO, text, size);
}

namespace {

class RealStderrBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    bytes_[used_++] = traits_type::to_char_type(c);
    if (used_ == sizeof bytes_ || c == '\n') sync();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    for (std::streamsize i = 0; i < size; ++i) overflow(traits_type::to_int_type(text[i]));
    return size;
  }
  int sync() override {
    WriteToStderr(bytes_, used_);
    used_ = 0;
    return 0;
  }

 private:
  char bytes_[512];
  std::size_t used_ = 0;
};

}  // namespace

std::ostream& RealStderr() {
  static RealStderrBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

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
  std::cerr.flush();
  std::fflush(stderr);
  {
    const MutexLock lock(realStderrMutex);
    realStderr = saved_;
  }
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
  {
    const MutexLock lock(realStderrMutex);
    realStderr = -1;
  }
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
    WriteToStderr(out.data(), out.size());
  }
  // An undecided start that never became a whole line is not poppler's.
  WriteToStderr(start_.data(), start_.size());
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
