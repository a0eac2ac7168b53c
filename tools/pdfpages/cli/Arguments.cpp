#include "pdfpages/cli/Arguments.h"

#include <cstddef>

#include "pdfpages/Errors.h"
#include "pdfpages/mount/MountOptions.h"
#include "pdfpages/serve/ListenAddress.h"

namespace cli {
namespace {

// Takes the value of option `name` given as "NAME VALUE" or "NAME=VALUE"; false when args[i]
// is another option. Advances i past a separate value.
bool OptionValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                 std::string& value) {
  const std::string& arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
    value = args[++i];
    return true;
  }
  if (arg.compare(0, name.size() + 1, name + "=") == 0) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

unsigned ParseThreads(const std::string& text) {
  const std::string wrong =
      "--threads needs a number from 1 to " + std::to_string(kMaxThreads) + ", not '" + text + "'";
  if (text.empty() || text.size() > 3) throw UsageError(wrong);
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') throw UsageError(wrong);
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > kMaxThreads) throw UsageError(wrong);
  return n;
}

struct CommandShape {
  const char* name;
  Command command;
  size_t minWords, maxWords;  // after the command name
};

// clang-format off
constexpr CommandShape kCommands[] = {
    {"ls", Command::kList, 1, 1},
    {"stat", Command::kStat, 1, 2},
    {"cat", Command::kCat, 2, 2},
    {"extract", Command::kExtract, 2, 2},
    {"mount", Command::kMount, 2, 2},
    {"serve", Command::kServe, 1, 1},
    {"passwd", Command::kPasswd, 2, 2},
};
// clang-format on

const CommandShape* FindCommand(const std::string& name) {
  for (const CommandShape& shape : kCommands) {
    if (name == shape.name) return &shape;
  }
  return nullptr;
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments result;
  std::vector<std::string> words;
  bool help = false;
  bool version = false;
  bool threadsGiven = false;
  bool optionsGiven = false;
  std::string mountOptions;
  bool foregroundGiven = false;
  bool serveOptionsGiven = false;
  std::string listen;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a word like any other; so is everything after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    std::string value;
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg.compare(0, 2, "-o") == 0) {
      if (arg.size() == 2 && i + 1 >= args.size()) throw UsageError("-o needs mount options");
      if (!mountOptions.empty()) mountOptions += ',';
      mountOptions += arg.size() > 2 ? arg.substr(2) : args[++i];
      optionsGiven = true;
    } else if (arg == "--foreground") {
      foregroundGiven = true;
    } else if (arg == "--verbose") {
      result.verbose = true;
    } else if (arg == "--no-auth") {
      result.noAuth = serveOptionsGiven = true;
    } else if (OptionValue(args, i, "--listen", value)) {
      listen = value;
      serveOptionsGiven = true;
    } else if (OptionValue(args, i, "--auth", value)) {
      if (value.empty()) throw UsageError("--auth needs a password file");
      result.authFile = value;
      serveOptionsGiven = true;
    } else if (OptionValue(args, i, "--tls-cert", value)) {
      result.tlsCertificate = value;
      serveOptionsGiven = true;
    } else if (OptionValue(args, i, "--tls-key", value)) {
      result.tlsKey = value;
      serveOptionsGiven = true;
    } else if (OptionValue(args, i, "--addon", value)) {
      if (value.empty()) throw UsageError("--addon needs a path");
      result.addon = value;
    } else if (OptionValue(args, i, "--threads", value)) {
      result.threads = ParseThreads(value);
      threadsGiven = true;
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  if (help || version) {
    result.command = help ? Command::kHelp : Command::kVersion;
    return result;
  }
  if (words.empty()) throw UsageError("no command given");

  const CommandShape* shape = FindCommand(words[0]);
  if (shape == nullptr && optionsGiven && words.size() == 2) {
    words.insert(words.begin(), "mount");
    shape = FindCommand("mount");
  }
  if (shape == nullptr) throw UsageError("unknown command '" + words[0] + "'");
  const size_t count = words.size() - 1;
  if (count < shape->minWords || count > shape->maxWords) {
    throw UsageError(std::string("wrong number of arguments for ") + shape->name);
  }
  if (threadsGiven && shape->command != Command::kExtract) {
    throw UsageError("--threads belongs to extract");
  }
  if (foregroundGiven && shape->command != Command::kMount) {
    throw UsageError("--foreground belongs to mount");
  }
  if (optionsGiven && shape->command != Command::kMount) throw UsageError("-o belongs to mount");
  if (serveOptionsGiven && shape->command != Command::kServe) {
    throw UsageError("--listen, --auth, --no-auth, --tls-cert and --tls-key belong to serve");
  }

  result.command = shape->command;
  if (shape->command == Command::kMount) {
    result.source = words[1];
    result.mountPoint = words[2];
    result.foreground = foregroundGiven;
    result.fuseOptions = FuseOptions(mountOptions);
    return result;
  }
  if (shape->command == Command::kServe) {
    result.source = words[1];
    result.listen = listen.empty() ? kDefaultListen : listen;
    ParseListenAddress(result.listen);  // a wrong address is a wrong command line
    if (!result.authFile.empty() && result.noAuth) {
      throw UsageError("--auth and --no-auth exclude each other");
    }
    if (result.tlsCertificate.empty() != result.tlsKey.empty()) {
      throw UsageError("--tls-cert and --tls-key go together");
    }
    return result;
  }
  if (shape->command == Command::kPasswd) {
    result.passwordFile = words[1];
    result.user = words[2];
    return result;
  }
  result.pdf = words[1];
  if (shape->command == Command::kExtract) {
    result.outDir = words[2];
  } else if (count == 2) {
    result.entry = words[2];
  }
  return result;
}

const char* UsageText() {
  return "usage: pdfpages [OPTION...] COMMAND FILE.pdf ...\n"
         "       pdfpages [OPTION...] mount SOURCE MOUNTPOINT [-o OPTIONS] [--foreground]\n"
         "       pdfpages [OPTION...] SOURCE MOUNTPOINT -o OPTIONS\n"
         "       pdfpages [OPTION...] serve FOLDER [--listen ADDRESS:PORT] [--auth FILE]\n"
         "       pdfpages passwd FILE USER\n"
         "\n"
         "  pdfpages ls FILE.pdf                 list the pages: label, size, date_time, path\n"
         "                                       (tab-separated, one line per page)\n"
         "  pdfpages stat FILE.pdf [ENTRY]       the status the add-on reports for the PDF or\n"
         "                                       one page (e.g. 0001.jpg)\n"
         "  pdfpages cat FILE.pdf ENTRY          one page's JPEG bytes on standard output\n"
         "  pdfpages extract FILE.pdf DIR [--threads N]\n"
         "                                       every page into DIR (made if missing) as\n"
         "                                       0001.jpg, 0002.jpg, ... read by N threads\n"
         "  pdfpages mount SOURCE MOUNTPOINT [-o OPTIONS] [--foreground]\n"
         "                                       the folder SOURCE, read-only, at MOUNTPOINT,\n"
         "                                       each PDF a folder of its pages; serves in the\n"
         "                                       background until fusermount3 -u MOUNTPOINT\n"
         "  pdfpages SOURCE MOUNTPOINT -o OPTIONS\n"
         "                                       the same mount, as mount -t fuse.pdfpages and\n"
         "                                       /etc/fstab start it\n"
         "  pdfpages serve FOLDER                the PDFs under FOLDER over HTTP, read-only, in\n"
         "                                       the foreground until Ctrl-C: a web reader at /,\n"
         "                                       an OPDS catalogue with page streaming at /opds/\n"
         "  pdfpages passwd FILE USER            set USER's password in FILE, for serve --auth\n"
         "                                       (read from standard input)\n"
         "\n"
         "options (anywhere on the line):\n"
         "  --addon PATH   the add-on library (default: libpdfpages.so beside this program,\n"
         "                 else " PDFPAGES_ADDON_DIR_FROM_BIN
         "/libpdfpages.so from its folder,\n"
         "                 where an install puts it)\n"
         "  --threads N    host threads that read pages for extract, 1 to 256 (default 2);\n"
         "                 the pages of one PDF render one at a time, and a second thread\n"
         "                 encodes and writes one page while the next renders: more than 2\n"
         "                 gain nothing\n"
         "  -o OPTIONS     mount options, comma-separated: allow_other, allow_root; the\n"
         "                 generic ones of mount(8) (ro, rw, nodev, noatime, ...) are\n"
         "                 accepted, and the mount stays read-only, nodev and nosuid\n"
         "  --foreground   mount stays attached to the terminal and logs to standard\n"
         "                 error; Ctrl-C unmounts (in the background the log goes to syslog)\n"
         "  --listen ADDRESS:PORT\n"
         "                 where serve listens (default 127.0.0.1:8080; port 0: any free\n"
         "                 one); an address other than loopback needs --auth or --no-auth\n"
         "  --auth FILE    serve asks for a user and password (HTTP Basic) from FILE:\n"
         "                 user:hash lines in crypt(3) form, made by pdfpages passwd\n"
         "  --no-auth      serve everyone off loopback, without passwords\n"
         "  --tls-cert FILE, --tls-key FILE\n"
         "                 serve HTTPS with this PEM certificate and key\n"
         "  --verbose      show poppler's own messages about damaged PDFs (by default\n"
         "                 they are only counted)\n"
         "  --version      the version of pdfpages\n"
         "  -h, --help     this text\n"
         "\n"
         "exit status: 0 done, 1 an operation failed, 2 wrong command line\n";
}

}  // namespace cli
