// pdfpages serve: a folder of PDFs for phones, tablets and browsers, over HTTP (an OPDS catalogue
// with page streaming, and a web reader); pdfpages passwd: the users of its --auth file.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace cli {

struct Arguments;

// Serves `arguments.source` at `arguments.listen` in the foreground until SIGINT or SIGTERM,
// through the add-on at `addonPath`. Everything is released before it returns: requests in
// progress finish, every page handle is closed, the instance destroyed and the add-on unloaded.
// The address served goes to `out` once listening; messages to `err`. Answers the exit status:
// 0 stopped by a signal, 1 could not start.
int Serve(const Arguments& arguments, const std::string& addonPath, std::ostream& out,
          std::ostream& err, bool sifted);

// Sets the password of `arguments.user` in `arguments.passwordFile`, reading it from `in`: from
// a terminal twice without echo, else one line. Answers the exit status.
int SetUserPassword(const Arguments& arguments, std::istream& in, std::ostream& err,
                    bool interactive);

}  // namespace cli
