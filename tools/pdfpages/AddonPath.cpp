#include "pdfpages/AddonPath.h"

#include <unistd.h>

#include <climits>

namespace cli {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string DefaultAddonPath(const char* argv0) {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string program;
  if (n > 0) {
    program.assign(exe, static_cast<size_t>(n));
  } else if (argv0 != nullptr) {
    program = argv0;
  }
  const std::string directory = DirectoryOf(program);
  return (directory == "/" ? "" : directory) + "/" + kAddonFileName;
}

}  // namespace cli
