#include "pdfpages/Errors.h"
#include "pdfpages/cli/Commands.h"
#include "pdfpages/host/PageFile.h"
#include "pdfpages/host/Session.h"

namespace cli {

void CatEntry(Session& session, const std::string& entry, std::ostream& out) {
  PageBuffer buffer;
  size_t size = 0;
  {
    PageFile file(session, entry);
    size = file.ReadWhole(buffer);
  }
  out.write(buffer.bytes.get(), static_cast<std::streamsize>(size));
}

}  // namespace cli
