// Small pictures of pages, made from the page's JPEG without rendering it again.
#pragma once

#include <string>

namespace cli {

inline constexpr unsigned kThumbnailSide = 320;

// A baseline JPEG (quality 80) of `jpeg` at most kThumbnailSide pixels on the longer side, made
// by libjpeg-turbo's scaled decode (a scale of M/8, the largest that fits: 1/8 for the add-on's
// 2560-pixel pages) and encoded again. Answers "" when `jpeg` does not decode; libjpeg's fatal
// errors never leave this function. Thread-safe.
std::string MakeThumbnail(const std::string& jpeg);

}  // namespace cli
