// One call the add-on made into the reference host's services.
#pragma once

#include <ostream>
#include <string>

namespace refhost {

enum class Service { kLog, kStatFile, kOpenFile, kReadFile, kGetFileLength, kCloseFile };

// The service's name in the host's tables ("log", "stat_file", ...).
const char* ServiceName(Service service) noexcept;

inline std::ostream& operator<<(std::ostream& out, Service service) {
  return out << ServiceName(service);
}

struct HostCall {
  Service service;
  // The path of stat_file and open_file; for the handle services the path the handle was
  // opened with ("" for a handle the host never gave out); "" for log.
  std::string path;
};

inline bool operator==(const HostCall& a, const HostCall& b) {
  return a.service == b.service && a.path == b.path;
}

inline std::ostream& operator<<(std::ostream& out, const HostCall& call) {
  return out << call.service << "(\"" << call.path << "\")";
}

}  // namespace refhost
