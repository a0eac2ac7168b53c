// The progress bar of extract.
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>

namespace cli {

// Draws "[#####.....]  5/12 pages" on one line of `out`, redrawn in place with '\r', and
// clears the line when finished. Disabled (draws nothing) unless `enabled`, which the caller
// sets when stderr is a terminal. Thread-safe: workers call Advance concurrently.
class Progress {
 public:
  Progress(std::ostream& out, bool enabled, size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One more item done.
  void Advance();
  // Clears the bar; later calls do nothing.
  void Finish();

 private:
  void Draw();  // with mutex_ held

  static constexpr size_t kWidth = 30;

  std::mutex mutex_;
  std::ostream& out_;
  const bool enabled_;
  const size_t total_;
  size_t done_ = 0;
  bool finished_ = false;
};

}  // namespace cli
