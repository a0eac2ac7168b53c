#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "pdfpages/Arguments.h"
#include "pdfpages/Background.h"
#include "pdfpages/Errors.h"
#include "pdfpages/FuseMount.h"
#include "pdfpages/Mount.h"
#include "pdfpages/MountFileSystem.h"
#include "pdfpages/Session.h"

namespace cli {
namespace {

struct MountPaths {
  std::string source;      // absolute, symbolic links resolved
  std::string mountPoint;  // likewise
};

// The folder's absolute path with every link resolved; throws Failure for anything else.
std::string Folder(const std::string& given, const char* role) {
  char resolved[PATH_MAX];
  if (::realpath(given.c_str(), resolved) == nullptr) {
    throw Failure(std::string("cannot use ") + given + " as " + role + ": " +
                  std::system_category().message(errno));
  }
  struct stat st {};
  if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw Failure(std::string("cannot use ") + given + " as " + role + ": not a folder");
  }
  return resolved;
}

bool IsWithin(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

MountPaths CheckPaths(const Arguments& arguments) {
  MountPaths paths{Folder(arguments.source, "SOURCE"), Folder(arguments.mountPoint, "MOUNTPOINT")};
  // Serving a tree that holds its own mount point would make every look into the mount point
  // a request to this very process, without end.
  if (IsWithin(paths.mountPoint, paths.source)) {
    throw Failure("cannot mount " + arguments.source + " on " + arguments.mountPoint +
                  ": the mount point lies inside the folder");
  }
  return paths;
}

void Serve(const MountPaths& paths, const std::string& addonPath, Background* background) {
  // Declared in the order of construction: the mount goes first, then the open pages it left,
  // then the instance and the add-on.
  Session session(addonPath, paths.source);
  MountFileSystem fileSystem(session.Instance(), paths.source == "/" ? "" : paths.source);
  FuseMount mount(fileSystem, paths.source, paths.mountPoint);
  if (background != nullptr) background->Ready();
  mount.Serve();
}

}  // namespace

int Mount(const Arguments& arguments, const std::string& addonPath, std::ostream& err) {
  std::optional<Background> background;
  try {
    const MountPaths paths = CheckPaths(arguments);
    if (!arguments.foreground) {
      background.emplace();
      if (background->InParent()) return background->Wait(err);
    }
    Serve(paths, addonPath, background ? &*background : nullptr);
    return 0;
  } catch (const std::exception& error) {
    err << "pdfpages: " << error.what() << '\n';
    err.flush();
    if (background) background->Failed();
    return 1;
  }
}

}  // namespace cli
