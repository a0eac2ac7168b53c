// The serve command of a build without libmicrohttpd (the armhf cross build): the server is a
// desktop tool, and the add-on is what ships to the device.
#include "pdfpages/cli/Arguments.h"
#include "pdfpages/serve/Serve.h"

namespace cli {

int Serve(const Arguments& /*arguments*/, const std::string& /*addonPath*/, std::ostream& /*out*/,
          std::ostream& err, bool /*sifted*/) {
  err << "pdfpages: serve is not available: this pdfpages was built without libmicrohttpd\n";
  return 1;
}

int SetUserPassword(const Arguments& /*arguments*/, std::istream& /*in*/, std::ostream& err,
                    bool /*interactive*/) {
  err << "pdfpages: passwd is not available: this pdfpages was built without libmicrohttpd\n";
  return 1;
}

}  // namespace cli
