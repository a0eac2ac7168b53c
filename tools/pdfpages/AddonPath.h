// Where the tool finds the add-on when no --addon is given.
#pragma once

#include <string>

namespace cli {

inline constexpr const char* kAddonFileName = "libpdfpages.so";

// libpdfpages.so in the directory of the running program (/proc/self/exe), so a build
// directory's tool loads the add-on built with it; failing that, the add-on where an install
// puts it relative to the program (bin/../lib/pdfpages); when neither exists, the first. When
// /proc is unavailable, the program's directory is that of `argv0` (the current directory when
// argv0 has none).
std::string DefaultAddonPath(const char* argv0);

}  // namespace cli
