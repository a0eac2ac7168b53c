#include "pdfpages/Tool.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "pdfpages/AddonPath.h"
#include "pdfpages/Arguments.h"
#include "pdfpages/Commands.h"
#include "pdfpages/Errors.h"
#include "pdfpages/Mount.h"
#include "pdfpages/Session.h"

namespace cli {
namespace {

// When the PDF cannot be read at all, the system's reason says more than the add-on can.
std::string WhyUnreadable(const std::string& path) {
  if (::access(path.c_str(), R_OK) == 0) return "";
  return ": " + std::system_category().message(errno);
}

void RunCommand(Session& session, const Arguments& arguments, std::ostream& out, std::ostream& err,
                bool errIsTerminal) {
  switch (arguments.command) {
    case Command::kList:
      ListPages(session, out);
      break;
    case Command::kStat:
      StatEntry(session, arguments.entry, out);
      break;
    case Command::kCat:
      CatEntry(session, arguments.entry, out);
      break;
    case Command::kExtract:
      ExtractPages(session, {arguments.outDir, arguments.threads, errIsTerminal}, out, err);
      break;
    case Command::kHelp:
    case Command::kMount:  // RunTool hands it to Mount
      break;
  }
}

void Run(const Arguments& arguments, const std::string& addon, std::ostream& out, std::ostream& err,
         bool errIsTerminal) {
  Session session(addon, arguments.pdf);
  try {
    RunCommand(session, arguments, out, err, errIsTerminal);
  } catch (const Failure& failure) {
    throw Failure(failure.what() + WhyUnreadable(arguments.pdf));
  }
  out.flush();
  if (!out) throw Failure("cannot write to standard output");
}

}  // namespace

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool errIsTerminal) {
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
  const std::string addon =
      arguments.addon.empty() ? DefaultAddonPath(argc > 0 ? argv[0] : nullptr) : arguments.addon;
  if (arguments.command == Command::kMount) return Mount(arguments, addon, err);
  try {
    Run(arguments, addon, out, err, errIsTerminal);
    return 0;
  } catch (const std::exception& error) {
    err << "pdfpages: " << error.what() << '\n';
    return 1;
  }
}

}  // namespace cli
