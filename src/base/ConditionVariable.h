// A condition variable for the annotated Mutex: the waiting function says which mutex it needs
// held, so Clang's analysis follows the state the wait protects as it does any other.
#pragma once

#include <chrono>
#include <condition_variable>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void NotifyAll() noexcept { condition_.notify_all(); }

  // Lets go of `mutex` until notified or `timeout` has passed (or spuriously), and holds it
  // again before returning. The caller checks what it waits for.
  template <class Rep, class Period>
  void WaitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout) REQUIRES(mutex) {
    Unlocker held{mutex};
    condition_.wait_for(held, timeout);
  }

 private:
  // The lock that std::condition_variable_any lets go of and takes again: the caller holds
  // `mutex` before and after, which the analysis cannot see through the library's template.
  struct Unlocker {
    Mutex& mutex;
    void lock() NO_THREAD_SAFETY_ANALYSIS { mutex.Lock(); }
    void unlock() NO_THREAD_SAFETY_ANALYSIS { mutex.Unlock(); }
  };

  std::condition_variable_any condition_;
};
