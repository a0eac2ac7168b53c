// A spell of work that makes and frees large blocks (a page render), for an allocator layer that
// keeps freed blocks for reuse: it can tell busy spells from quiet ones without a thread of its
// own. Does nothing until a watcher is installed (the standalone library's pool installs one).
#pragma once

#include <atomic>

class WorkInFlight {
 public:
  // Called with true when a spell starts and false when it ends, from the thread doing the
  // work; must not throw.
  using Watcher = void (*)(bool starts) noexcept;

  // Installs `watcher` (null: none). Spells in flight at the moment are told to the watcher
  // they started with.
  static void Watch(Watcher watcher) noexcept {
    watcher_.store(watcher, std::memory_order_release);
  }

  WorkInFlight() noexcept : watcherAtStart_(watcher_.load(std::memory_order_acquire)) {
    if (watcherAtStart_ != nullptr) watcherAtStart_(true);
  }
  ~WorkInFlight() {
    if (watcherAtStart_ != nullptr) watcherAtStart_(false);
  }
  WorkInFlight(const WorkInFlight&) = delete;
  WorkInFlight& operator=(const WorkInFlight&) = delete;

 private:
  static inline std::atomic<Watcher> watcher_{nullptr};
  const Watcher watcherAtStart_;
};
