// syslog_catcher SOCKET FILE: receives syslog lines at the datagram socket SOCKET (made here), as
// /dev/log would, and appends each to FILE on a line of its own; ends on SIGTERM or after two
// minutes. The mount tests lay it over /dev/log in a mount namespace of their own.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
    std::fprintf(stderr, "usage: syslog_catcher SOCKET FILE\n");
    return 2;
  }
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, argv[1]);
  ::unlink(argv[1]);
  if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("syslog_catcher: bind");
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "a");
  if (out == nullptr) {
    std::perror("syslog_catcher: open");
    return 1;
  }
  ::alarm(120);
  char line[8192];
  for (;;) {
    const ssize_t n = ::recv(sock, line, sizeof line, 0);
    if (n < 0) continue;
    std::fwrite(line, 1, static_cast<size_t>(n), out);
    std::fputc('\n', out);
    std::fflush(out);
  }
}
