#include "pdfpages/cli/Tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "pdfpages/Errors.h"
#include "pdfpages/cli/Arguments.h"
#include "pdfpages/cli/Commands.h"
#include "pdfpages/host/AddonPath.h"
#include "pdfpages/host/Session.h"
#include "pdfpages/host/StderrFilter.h"
#include "pdfpages/mount/Mount.h"
#include "pdfpages/serve/Serve.h"

namespace cli {
namespace {

// The largest PDF the add-on reads into memory.
constexpr uintmax_t kLargestPdf = uintmax_t{256} << 20;

// Why a command on the PDF failed, as ": reason", or "" when nothing more is known: the
// system's reason when the file cannot be read, what the file is when it is no PDF the add-on
// takes (a folder, too large, empty), what the add-on said, or that the page asked for is not
// there.
std::string Reason(Session& session, const Arguments& arguments) {
  const std::string& path = arguments.pdf;
  if (::access(path.c_str(), R_OK) != 0) return ": " + std::system_category().message(errno);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return ": is a directory";
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size > kLargestPdf) {
    return ": " + std::to_string(size) + " bytes, larger than the 256 MiB the add-on reads";
  }
  if (!error && size == 0) return ": the file is empty";
  if (const std::string said = session.AddonReason(); !said.empty()) return ": " + said;
  if (!arguments.entry.empty()) {
    const refhost::Listing listing = session.Instance().GetDirectory(session.UrlOf());
    const bool listed =
        std::any_of(listing.entries.begin(), listing.entries.end(),
                    [&](const refhost::ListedEntry& e) { return e.label == arguments.entry; });
    if (listing.ok && !listed) {
      const size_t pages = listing.entries.size();
      return ": no such page, the PDF has " + std::to_string(pages) +
             (pages == 1 ? " page" : " pages");
    }
  }
  return "";
}

void RunCommand(Session& session, const Arguments& arguments, std::ostream& out, std::ostream& err,
                bool errIsTerminal) {
  switch (arguments.command) {
    case Command::kList: ListPages(session, out); break;
    case Command::kStat: StatEntry(session, arguments.entry, out); break;
    case Command::kCat: CatEntry(session, arguments.entry, out); break;
    case Command::kExtract:
      ExtractPages(session, {arguments.outDir, arguments.threads, errIsTerminal}, out, err);
      break;
    case Command::kHelp:
    case Command::kVersion:
    case Command::kMount:  // RunTool hands these to their own rooms
    case Command::kServe:
    case Command::kPasswd: break;
  }
}

void Run(const Arguments& arguments, const std::string& addon, std::ostream& out, std::ostream& err,
         bool errIsTerminal) {
  Session session(addon, arguments.pdf);
  try {
    RunCommand(session, arguments, out, err, errIsTerminal);
  } catch (const Failure& failure) {
    throw Failure(failure.what() + Reason(session, arguments));
  }
  out.flush();
  if (!out) throw Failure("cannot write to standard output");
}

}  // namespace

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            ErrorOutput errorOutput) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  Arguments arguments;
  try {
    arguments = ParseArguments(args);
  } catch (const UsageError& error) {
    err << "pdfpages: " << error.what() << '\n' << UsageText();
    return 2;
  }
  if (arguments.command == Command::kHelp) {
    out << UsageText();
    return 0;
  }
  if (arguments.command == Command::kVersion) {
    out << "pdfpages " PDFPAGES_VERSION "\n";
    return 0;
  }
  if (arguments.command == Command::kPasswd) {
    return SetUserPassword(arguments, std::cin, err, ::isatty(STDIN_FILENO) == 1);
  }
  std::string addon = arguments.addon;
  if (addon.empty()) {
    try {
      addon = DefaultAddonPath(RunningProgram(argc > 0 ? argv[0] : nullptr));
    } catch (const Failure& failure) {
      err << "pdfpages: " << failure.what() << '\n';
      return 1;
    }
  }
  if (arguments.command == Command::kMount) return Mount(arguments, addon, err, errorOutput.sifted);
  if (arguments.command == Command::kServe) {
    return Serve(arguments, addon, out, err, errorOutput.sifted);
  }
  std::optional<StderrFilter> filter;
  if (errorOutput.sifted) filter.emplace(arguments.verbose);
  int status = 0;
  try {
    Run(arguments, addon, out, err, errorOutput.isTerminal);
  } catch (const std::exception& error) {
    err << "pdfpages: " << error.what() << '\n';
    status = 1;
  }
  if (filter) err << DroppedSummary(filter->Finish(), "about " + arguments.pdf);
  return status;
}

}  // namespace cli
