#include "vfs/PageNames.h"

#include <cstdio>
#include <cstring>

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
  unsigned int number = 0;
  char extension[8] = {};
  if (std::sscanf(name.c_str(), "%u.%7s", &number, extension) != 2) return -1;
  if (number == 0) return -1;
  if (std::strcmp(extension, "jpg") != 0) return -1;
  // Whatever the scan tolerates (blanks, signs, missing or extra zeros, trailing text), only the
  // canonical name of the number passes; comparing std::strings also refuses an embedded NUL.
  char canonical[kEntryNameBufferSize];
  std::snprintf(canonical, sizeof canonical, "%04u.jpg", number);
  if (name != canonical) return -1;
  // Numbers above 2147483648 wrap to negative indexes, which callers refuse like -1.
  return static_cast<int32_t>(number - 1);
}

std::string PageEntryName(uint32_t pageNumber) {
  char name[kEntryNameBufferSize];
  std::snprintf(name, sizeof name, "%04u.jpg", static_cast<unsigned int>(pageNumber));
  return name;
}
