#include "pdfpages/Commands.h"
#include "pdfpages/Errors.h"
#include "pdfpages/PageFile.h"
#include "pdfpages/Session.h"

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
