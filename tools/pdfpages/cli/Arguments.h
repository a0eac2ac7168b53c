// The pdfpages command line.
#pragma once

#include <string>
#include <vector>

namespace cli {

inline constexpr unsigned kMaxThreads = 256;

enum class Command { kHelp, kVersion, kList, kStat, kCat, kExtract, kMount, kServe, kPasswd };

struct Arguments {
  Command command = Command::kHelp;
  std::string pdf;     // as given; made absolute only for the request URL (not mount)
  std::string entry;   // stat (optional) and cat
  std::string outDir;  // extract
  // extract, 1 to kMaxThreads. Renders of one PDF take turns; a second thread overlaps the
  // encoding and writing of one page with the render of the next (a 196-page PDF: 7.25 s with
  // 1 thread, 6.39 s with 2), and more add nothing.
  unsigned threads = 2;
  std::string source;       // mount, serve: the folder shown, as given
  std::string mountPoint;   // mount: where it appears, as given
  bool foreground = false;  // mount --foreground: serve until unmounted instead of detaching
  std::string fuseOptions;  // mount -o OPTIONS: what of them goes to FUSE (see MountOptions.h)
  std::string listen;       // serve --listen ADDRESS:PORT, checked (ListenAddress.h)
  std::string authFile;     // serve --auth FILE: the users' password file
  bool noAuth = false;      // serve --no-auth: off loopback without passwords, said aloud
  std::string tlsCertificate, tlsKey;  // serve --tls-cert FILE --tls-key FILE (PEM)
  std::string passwordFile, user;      // passwd FILE USER
  std::string addon;                   // --addon PATH; empty: the add-on built beside the program
  bool verbose = false;                // --verbose: poppler's own messages shown, not only counted
};

// Options (--addon PATH, --threads N, also as --opt=value; -o OPTIONS, also as -oOPTIONS;
// --foreground, --verbose, --version, --help, -h) may stand anywhere; "--" ends them.
// "SOURCE MOUNTPOINT -o OPTIONS", the form in which mount(8) starts a FUSE file system through
// mount.fuse3, is the mount command. Throws UsageError on anything else that is wrong.
Arguments ParseArguments(const std::vector<std::string>& args);

// The usage text, several lines, ending in a newline.
const char* UsageText();

}  // namespace cli
