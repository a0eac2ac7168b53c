#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tobri::addon {
class VFSUrl;
}

// Longest entry name, "4294967295.jpg", and its terminating NUL.
inline constexpr std::size_t kEntryNameBufferSize = 16;

// Percent-decodes `encoded`: "%" followed by two hexadecimal digits becomes that byte; everything
// else, '+' included, is copied unchanged, and decoded bytes are never decoded again.
std::string PercentDecode(const std::string& encoded);

// The PDF path of a request: the decoded `encoded_path` field. Used unchanged as the name for the
// host's file services and as the cache key.
std::string PdfPathFromUrl(const tobri::addon::VFSUrl& url);

// The 0-based page index of a page entry name such as "0001.jpg", or a negative value for every
// name that is not exactly the entry name of its own page number.
int32_t PageIndexFromName(const std::string& name);

// The entry name of a 1-based page number: "%04u.jpg".
std::string PageEntryName(uint32_t pageNumber);
