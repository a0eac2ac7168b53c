// The four commands of pdfpages. Each writes its result to `out` and throws Failure when an
// operation fails; the session stays usable and is torn down by the caller.
#pragma once

#include <ostream>
#include <string>

namespace cli {

class Session;

// One line per listed entry: label, size, date_time, path, separated by tabs.
void ListPages(Session& session, std::ostream& out);

// The status record the add-on filled for the PDF (empty entry) or one entry, as
// "key: value" lines. The record starts zero-filled, so a 0 is a field left alone.
void StatEntry(Session& session, const std::string& entry, std::ostream& out);

// The entry's bytes, unchanged, read through open, get_length, read and close.
void CatEntry(Session& session, const std::string& entry, std::ostream& out);

struct ExtractOptions {
  std::string outDir;
  unsigned threads = 1;
  bool progress = false;  // draw a progress bar on `err`
};

// Every listed entry into outDir (made if missing) under its label, read by `threads` host
// threads that take pages in turn. Prints a failure line on `err` for each page that did not
// make it, a summary line on `out`, and throws Failure if any page failed.
void ExtractPages(Session& session, const ExtractOptions& options, std::ostream& out,
                  std::ostream& err);

}  // namespace cli
