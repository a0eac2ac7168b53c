// Keeps C++ exceptions from crossing into the host, and leaves a trace of each one.
#pragma once

#include <exception>
#include <utility>

namespace tobri::addon {

// Writes "<operation> of <subject> failed: <cause>" (without " of <subject>" when it is null or
// empty) to the host log at level 3. Formats on the stack and allocates nothing: exhausted
// memory may be the cause.
void LogFailure(const char* operation, const char* subject, const char* cause) noexcept;

// Runs `op`; any exception is logged and becomes `onFailure`. Every callback of the tables goes
// through it.
template <class R, class F>
R Shielded(R onFailure, const char* operation, const char* subject, F&& op) noexcept {
  try {
    return std::forward<F>(op)();
  } catch (const std::exception& error) {
    LogFailure(operation, subject, error.what());
  } catch (...) {
    LogFailure(operation, subject, "an exception of unknown type");
  }
  return onFailure;
}

// The same for callbacks without an answer.
template <class F>
void Shielded(const char* operation, const char* subject, F&& op) noexcept {
  Shielded(0, operation, subject, [&] {
    std::forward<F>(op)();
    return 0;
  });
}

}  // namespace tobri::addon
