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
  std::string directory = DirectoryOf(program);
  if (directory == "/") directory.clear();
  const std::string beside = directory + "/" + kAddonFileName;
  const std::string installed = directory + "/" PDFPAGES_ADDON_DIR_FROM_BIN "/" + kAddonFileName;
  if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) return installed;
  return beside;
}

}  // namespace cli
