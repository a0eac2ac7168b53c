#include "pdfpages/Progress.h"

#include <string>

namespace cli {

Progress::Progress(std::ostream& out, bool enabled, size_t total)
    : out_(out), enabled_(enabled && total > 0), total_(total) {
  if (enabled_) {
    std::lock_guard<std::mutex> lock(mutex_);
    Draw();
  }
}

Progress::~Progress() { Finish(); }

void Progress::Advance() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_ < total_) ++done_;
  if (enabled_ && !finished_) Draw();
}

void Progress::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_ || finished_) return;
  finished_ = true;
  out_ << '\r' << std::string(kWidth + 32, ' ') << '\r' << std::flush;
}

void Progress::Draw() {
  const size_t filled = done_ * kWidth / total_;
  out_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done_
       << '/' << total_ << " pages" << std::flush;
}

}  // namespace cli
