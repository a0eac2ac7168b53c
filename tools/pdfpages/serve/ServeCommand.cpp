#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "pdfpages/Errors.h"
#include "pdfpages/cli/Arguments.h"
#include "pdfpages/host/IdleTrim.h"
#include "pdfpages/host/Session.h"
#include "pdfpages/host/StderrFilter.h"
#include "pdfpages/serve/Bookshelf.h"
#include "pdfpages/serve/HttpServer.h"
#include "pdfpages/serve/ListenAddress.h"
#include "pdfpages/serve/Passwords.h"
#include "pdfpages/serve/Serve.h"
#include "pdfpages/serve/Site.h"

namespace cli {
namespace {

std::string Folder(const std::string& given) {
  char resolved[PATH_MAX];
  if (::realpath(given.c_str(), resolved) == nullptr) {
    throw Failure("cannot serve " + given + ": " + std::system_category().message(errno));
  }
  struct stat st {};
  if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw Failure("cannot serve " + given + ": not a folder");
  }
  return resolved;
}

std::string ReadText(const std::string& path, const char* what) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file || text.str().empty()) {
    throw Failure(std::string("cannot read the TLS ") + what + " " + path);
  }
  return text.str();
}

// The signals that stop the server, blocked in every thread (threads started later inherit the
// mask) and taken by sigwait; the old mask comes back on destruction.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int Wait() {
    int signal = 0;
    while (sigwait(&set_, &signal) != 0) {
    }
    return signal;
  }

 private:
  sigset_t set_{}, old_{};
};

void Run(const Arguments& arguments, const std::string& addonPath, std::ostream& out,
         std::ostream& err, StopSignals& signals) {
  const std::string root = Folder(arguments.source);
  const ListenAddress address = ParseListenAddress(arguments.listen);
  std::unique_ptr<Passwords> passwords;
  if (!arguments.authFile.empty()) {
    passwords = std::make_unique<Passwords>(Passwords::Load(arguments.authFile));
  } else if (!address.loopback && !arguments.noAuth) {
    throw Failure("listening on " + address.host +
                  " lets the network in: give --auth FILE (pdfpages passwd FILE USER makes "
                  "one), or --no-auth to serve everyone");
  }
  if (!address.loopback && arguments.noAuth) {
    err << "pdfpages: warning: --no-auth: anyone who can reach " << address.host
        << " can read every PDF under " << root << '\n';
  }
  std::optional<TlsFiles> tls;
  if (!arguments.tlsCertificate.empty()) {
    tls = TlsFiles{ReadText(arguments.tlsCertificate, "certificate"),
                   ReadText(arguments.tlsKey, "key")};
  }
  if (passwords && !tls && !address.loopback) {
    err << "pdfpages: warning: without --tls-cert, passwords cross the network readable\n";
  }
  // Declared in the order of construction: the server stops first (every request done, so
  // every page handle closed), then the keeps go, then the instance and the add-on.
  Session session(addonPath, root);
  Bookshelf shelf(session.Instance());
  Site site(root, shelf, std::move(passwords));
  HttpServer server(site, address, tls ? &*tls : nullptr);
  // After an idle spell, what the requests left freed goes back to the system.
  const IdleTrim trim(server.Requests());
  out << "pdfpages: serving " << root << " at " << (tls ? "https" : "http") << "://" << address.host
      << ":" << server.Port() << "/\n";
  out.flush();
  err.flush();
  const int signal = signals.Wait();
  err << "pdfpages: " << (signal == SIGINT ? "interrupted" : "stopped") << ", serving no more\n";
  err.flush();
}

// One line from `in` without its end; with `interactive`, echo is off meanwhile.
std::string ReadSecret(std::istream& in, std::ostream& err, const std::string& prompt,
                       bool interactive) {
  termios old{};
  const bool quiet = interactive && ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (interactive) err << prompt << std::flush;
  if (quiet) {
    termios silent = old;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(in, line));
  if (quiet) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    err << '\n';
  }
  if (!got) throw Failure("no password given on standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int Serve(const Arguments& arguments, const std::string& addonPath, std::ostream& out,
          std::ostream& err, bool sifted) {
  StopSignals signals;
  std::optional<StderrFilter> filter;
  if (sifted) filter.emplace(arguments.verbose);
  int status = 0;
  try {
    Run(arguments, addonPath, out, err, signals);
  } catch (const std::exception& error) {
    err << "pdfpages: " << error.what() << '\n';
    status = 1;
  }
  if (filter) err << DroppedSummary(filter->Finish(), "while " + arguments.source + " was served");
  err.flush();
  return status;
}

int SetUserPassword(const Arguments& arguments, std::istream& in, std::ostream& err,
                    bool interactive) {
  try {
    const std::string password =
        ReadSecret(in, err, "Password for " + arguments.user + ": ", interactive);
    if (password.empty()) throw Failure("the password is empty");
    if (interactive && ReadSecret(in, err, "The same again: ", interactive) != password) {
      throw Failure("the two passwords differ");
    }
    SetPassword(arguments.passwordFile, arguments.user, password);
    err << "pdfpages: " << arguments.user << " set in " << arguments.passwordFile << '\n';
    return 0;
  } catch (const std::exception& error) {
    err << "pdfpages: " << error.what() << '\n';
    return 1;
  }
}

}  // namespace cli
