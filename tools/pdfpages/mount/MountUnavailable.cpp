// The mount command of a build without libfuse 3.
#include "pdfpages/cli/Arguments.h"
#include "pdfpages/mount/Mount.h"

namespace cli {

int Mount(const Arguments& /*arguments*/, const std::string& /*addonPath*/, std::ostream& err,
          bool /*sifted*/) {
  err << "pdfpages: mount is not available: this pdfpages was built without libfuse 3\n";
  return 1;
}

}  // namespace cli
