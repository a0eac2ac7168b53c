// Text helpers of the host kit.
#pragma once

#include <cstdarg>
#include <string>

namespace tobri::tools {

class StringUtils {
 public:
  // printf-style formatting into a string of any length. A null or empty format, or a failed
  // allocation, gives the empty string. Each attempt formats from a copy of `args`, so the
  // caller's list is left unconsumed.
  static std::string FormatV(const char* format, va_list args) noexcept
      __attribute__((format(printf, 1, 0)));
};

}  // namespace tobri::tools
