#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

#include "pdfpages/Errors.h"
#include "pdfpages/cli/Arguments.h"
#include "pdfpages/host/Session.h"
#include "pdfpages/host/StderrFilter.h"
#include "pdfpages/mount/Background.h"
#include "pdfpages/mount/FuseMount.h"
#include "pdfpages/host/IdleTrim.h"
#include "pdfpages/mount/Mount.h"
#include "pdfpages/mount/MountFileSystem.h"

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

// A path of /proc/self/mountinfo as it is: the kernel writes space, tab, newline and backslash
// as octal escapes.
std::string Unescaped(const std::string& field) {
  std::string path;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        path += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    path += field[i];
  }
  return path;
}

// Whether this tool already serves a mount at `mountPoint` (absolute, links resolved).
bool IsPdfpagesMount(const std::string& mountPoint) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPER-OPTIONS
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    while (fields >> field && field != "-") {
    }
    std::string type;
    if (fields >> type && type == "fuse.pdfpages" && Unescaped(point) == mountPoint) return true;
  }
  return false;
}

// Whether the folder holds anything; a folder that cannot be read counts as empty.
bool HasEntries(const std::string& folder) {
  std::error_code error;
  return std::filesystem::directory_iterator(folder, error) != std::filesystem::directory_iterator();
}

MountPaths CheckPaths(const Arguments& arguments, std::ostream& err) {
  MountPaths paths{Folder(arguments.source, "SOURCE"), Folder(arguments.mountPoint, "MOUNTPOINT")};
  const std::string what = "cannot mount " + arguments.source + " on " + arguments.mountPoint;
  // Serving a tree that holds its own mount point would make every look into the mount point
  // a request to this very process, without end. A mount point that holds the folder does the
  // same the other way round: every request for a PDF would wait on the mount itself, which
  // neither fusermount3 -u nor kill -9 could then undo.
  if (IsWithin(paths.mountPoint, paths.source)) {
    throw Failure(what + ": the mount point lies inside the folder");
  }
  if (IsWithin(paths.source, paths.mountPoint)) {
    throw Failure(what + ": the folder lies inside the mount point");
  }
  // Mounts would stack, and the one below would serve nobody until the one on top goes.
  if (IsPdfpagesMount(paths.mountPoint)) {
    throw Failure(what + ": it is a pdfpages mount already (fusermount3 -u " +
                  arguments.mountPoint + " ends it)");
  }
  // FUSE 3 mounts over a folder that holds files, as mount(8) does; its files are only hidden
  // until the unmount. Said, not refused.
  if (HasEntries(paths.mountPoint)) {
    err << "pdfpages: " << arguments.mountPoint
        << " is not empty: its files are hidden while the mount lasts\n";
    err.flush();
  }
  return paths;
}

void ServeMount(const MountPaths& paths, const std::string& fuseOptions, const std::string& addonPath,
                Background* background) {
  // Declared in the order of construction: the mount goes first, then the open pages it left,
  // then the instance and the add-on.
  Session session(addonPath, paths.source);
  MountFileSystem fileSystem(session.Instance(), paths.source == "/" ? "" : paths.source);
  FuseMount mount(fileSystem, paths.source, paths.mountPoint, fuseOptions);
  // After an idle spell, what the readers left freed goes back to the system.
  const IdleTrim trim(fileSystem.Requests());
  if (background != nullptr) background->Ready();
  mount.Serve();
}

void Serve(const Arguments& arguments, const MountPaths& paths, const std::string& addonPath,
           Background* background, std::ostream& err, bool sifted) {
  // After any fork: the thread that sifts standard error lives in the serving process. Over
  // weeks, the log keeps the add-on's lines, and poppler's only with --verbose.
  std::optional<StderrFilter> filter;
  if (sifted) filter.emplace(arguments.verbose);
  ServeMount(paths, arguments.fuseOptions, addonPath, background);
  if (filter) {
    err << DroppedSummary(filter->Finish(), "while " + arguments.source + " was mounted");
    err.flush();
  }
}

}  // namespace

int Mount(const Arguments& arguments, const std::string& addonPath, std::ostream& err, bool sifted) {
  std::optional<Background> background;
  try {
    const MountPaths paths = CheckPaths(arguments, err);
    if (!arguments.foreground) {
      background.emplace();
      if (background->InParent()) return background->Wait(err);
    }
    Serve(arguments, paths, addonPath, background ? &*background : nullptr, err, sifted);
    return 0;
  } catch (const std::exception& error) {
    err << "pdfpages: " << error.what() << '\n';
    err.flush();
    if (background) background->Failed();
    return 1;
  }
}

}  // namespace cli
