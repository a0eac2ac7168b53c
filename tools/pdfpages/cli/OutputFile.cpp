#include "pdfpages/cli/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "pdfpages/Errors.h"

namespace cli {
namespace {

[[noreturn]] void Fail(const std::string& path) {
  // std::system_category().message is thread-safe, unlike strerror.
  throw Failure("cannot write " + path + ": " + std::system_category().message(errno));
}

}  // namespace

void WriteOutputFile(const std::string& path, const char* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(path);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = n < 0 ? errno : EIO;
      ::close(fd);
      errno = saved;
      Fail(path);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) Fail(path);
}

}  // namespace cli
