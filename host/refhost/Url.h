// Request URLs split the way a host splits them.
#pragma once

#include <string>

#include "tobri/HostRecords.h"

namespace refhost {

// The scheme under which the reference host routes requests to the add-on.
inline constexpr const char* kScheme = "pdf://";

// Percent-encodes every byte except the unreserved ASCII letters, digits and - . _ ~
// ("%2F" style, upper-case hex digits).
std::string PercentEncode(const std::string& bytes);

// The three texts of one request. Tests may set any field directly (e.g. a full_url ending in
// '/', or an encoded_path that is not the encoding of anything).
struct Url {
  std::string full_url;
  std::string encoded_path;
  std::string entry_name;

  // The request for `entry` inside the PDF at `pdfPath`; an empty entry names the PDF itself.
  // full_url is kScheme + encoded path, then "/" + entry when there is an entry.
  static Url For(const std::string& pdfPath, const std::string& entry = "");

  // A VFSURL whose texts point into this object: valid while it lives unchanged.
  // Unused words are null.
  VFSURL Record() const;
};

}  // namespace refhost
