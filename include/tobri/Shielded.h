// Keeps C++ exceptions from crossing into the host.
#pragma once

#include <utility>

namespace tobri::addon {

// Runs `op`; any exception becomes `onFailure`. Every callback of the tables goes through it.
template <class R, class F>
R Shielded(R onFailure, F&& op) noexcept {
  try {
    return std::forward<F>(op)();
  } catch (...) {
    return onFailure;
  }
}

// The same for callbacks without an answer: an exception is dropped.
template <class F>
void Shielded(F&& op) noexcept {
  try {
    std::forward<F>(op)();
  } catch (...) {
  }
}

}  // namespace tobri::addon
