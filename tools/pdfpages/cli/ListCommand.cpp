#include "pdfpages/Errors.h"
#include "pdfpages/cli/Commands.h"
#include "pdfpages/host/Session.h"

namespace cli {

void ListPages(Session& session, std::ostream& out) {
  const refhost::Listing listing = session.Instance().GetDirectory(session.UrlOf());
  if (!listing.ok) throw Failure("cannot list " + session.Describe());
  for (const refhost::ListedEntry& entry : listing.entries) {
    out << entry.label << '\t' << entry.size << '\t' << entry.date_time << '\t' << entry.path
        << '\n';
  }
}

}  // namespace cli
