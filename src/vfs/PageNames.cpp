#include "vfs/PageNames.h"

#include <cstdint>
#include <cstdio>

#include "tobri/VFSUrl.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string PercentDecode(const std::string& encoded) {
  const std::size_t n = encoded.size();
  std::string decoded;
  decoded.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const char c = encoded[i];
    if (c == '%' && i + 2 < n) {
      const int high = HexValue(encoded[i + 1]);
      const int low = HexValue(encoded[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 3;
        continue;
      }
    }
    decoded.push_back(c);
    ++i;
  }
  return decoded;
}

std::string PdfPathFromUrl(const tobri::addon::VFSUrl& url) {
  return PercentDecode(url.EncodedPath());
}

int32_t PageIndexFromName(const std::string& name) {
  // Only the name PageEntryName gives a number passes: its digits (at least four, zero-padded to
  // four and no further), then ".jpg". Comparing std::strings also refuses an embedded NUL.
  constexpr char kExtension[] = ".jpg";
  constexpr std::size_t kExtensionLength = sizeof kExtension - 1;
  constexpr std::size_t kMaxDigits = 10;  // 2147483648, the largest page number with an index
  if (name.size() <= kExtensionLength ||
      name.compare(name.size() - kExtensionLength, kExtensionLength, kExtension) != 0) {
    return -1;
  }
  const std::size_t digits = name.size() - kExtensionLength;
  if (digits < 4 || digits > kMaxDigits || (digits > 4 && name[0] == '0')) return -1;
  uint64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  if (number == 0 || number > uint64_t{INT32_MAX} + 1) return -1;
  return static_cast<int32_t>(number - 1);
}

std::string PageEntryName(uint32_t pageNumber) {
  char name[kEntryNameBufferSize];
  std::snprintf(name, sizeof name, "%04u.jpg", static_cast<unsigned int>(pageNumber));
  return name;
}
