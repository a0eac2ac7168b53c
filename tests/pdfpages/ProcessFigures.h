// What the soak and load tests watch of a server process: its figures read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace pdfpagestest {

struct ProcessFigures {
  long rssKiB = -1, peakKiB = -1, threads = -1, fds = -1;
  // Of the RSS, pages given to the kernel to take whenever it needs them (the pool's kept blocks
  // between renders, MADV_FREE): resident until it does, but no longer the process's to keep.
  long lazyFreeKiB = 0;
  // What the process holds: the RSS but what it has offered.
  long HeldKiB() const { return rssKiB - lazyFreeKiB; }
};

// Resident memory now and at its peak, threads and open descriptors of `pid`; nothing when they
// cannot be read (the process ended).
inline std::optional<ProcessFigures> FiguresOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  // Read as a stream: the files of /proc tell no size.
  std::ifstream status(proc + "/status");
  ProcessFigures figures;
  for (std::string line; std::getline(status, line);) {
    const auto value = [&](const char* key, long& to) {
      const std::string prefix = key;
      if (line.compare(0, prefix.size(), prefix) == 0) to = std::atol(line.c_str() + prefix.size());
    };
    value("VmRSS:", figures.rssKiB);
    value("VmHWM:", figures.peakKiB);
    value("Threads:", figures.threads);
  }
  std::ifstream rollup(proc + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.compare(0, 9, "LazyFree:") == 0) figures.lazyFreeKiB = std::atol(line.c_str() + 9);
  }
  std::error_code error;
  long fds = 0;
  for (std::filesystem::directory_iterator it(proc + "/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++fds;
  }
  if (error || figures.rssKiB < 0 || figures.peakKiB < 0 || figures.threads < 0) {
    return std::nullopt;
  }
  figures.fds = fds;
  return figures;
}

inline std::string MiB(long kiB) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kiB) / 1024);
  return text;
}

// A run's length in seconds from the environment variable `name`, at least 1; `otherwise`
// when it is unset or empty.
inline double SecondsFrom(const char* name, double otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return otherwise;
  const double seconds = std::atof(text);
  return seconds < 1.0 ? 1.0 : seconds;
}

}  // namespace pdfpagestest
