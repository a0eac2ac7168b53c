// pdfpages: a command-line Tobri host that shows what the add-on makes of a PDF.
#pragma once

#include <ostream>

namespace cli {

// Runs the command line argv[1..argc): results on `out` (binary-safe), messages, usage and
// the progress bar on `err`; the host's log lines go to the process's stderr. A progress bar
// is drawn only when `errIsTerminal`. Answers the exit status: 0 done, 1 an operation failed
// (the message names the file and the entry), 2 a wrong command line (with the usage text).
// The add-on is loaded, created and unloaded within the call.
int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool errIsTerminal = false);

}  // namespace cli
