#include "tobri/StringUtils.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <new>

namespace tobri::tools {

std::string StringUtils::FormatV(const char* format, va_list args) noexcept {
  if (format == nullptr || *format == '\0') return {};
  try {
    size_t size = 512;
    for (;;) {
      std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
      if (!buffer) return {};
      va_list attempt;
      va_copy(attempt, args);
      const int n = std::vsnprintf(buffer.get(), size, format, attempt);
      va_end(attempt);
      if (n >= 0 && static_cast<size_t>(n) < size) return std::string(buffer.get(), n);
      if (n >= 0) {
        size = static_cast<size_t>(n) + 1;
      } else {
        // A failing vsnprintf that does not report the length: grow by doubling. No answer
        // can need more than INT_MAX + 1 bytes, so stop there instead of exhausting memory.
        if (size > static_cast<size_t>(INT_MAX) / 2 + 1) return {};
        size *= 2;
      }
    }
  } catch (...) {
    return {};
  }
}

}  // namespace tobri::tools
