// Where the tool finds the add-on when no --addon is given.
#pragma once

#include <string>

namespace cli {

inline constexpr const char* kAddonFileName = "libpdfpages.so";

// libpdfpages.so in the directory of the running program (/proc/self/exe), so a build
// directory's tool loads the add-on built with it; when /proc is unavailable, the directory of
// `argv0` (the current directory when argv0 has none).
std::string DefaultAddonPath(const char* argv0);

}  // namespace cli
