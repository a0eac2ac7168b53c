// The reference host that keeps every call it serves and every line the add-on logs, for tests.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "refhost/Host.h"
#include "refhost/HostCall.h"

namespace refhost {

struct LogLine {
  int level;
  std::string text;
};

inline bool operator==(const LogLine& a, const LogLine& b) {
  return a.level == b.level && a.text == b.text;
}

// Serves as Host does and records. The call list, the log and the observer are guarded by one
// mutex, which is never held while the observer or the file back end runs. Both lists grow for
// as long as the host lives.
class RecordingHost : public Host {
 public:
  using Host::Host;

  // Log lines in arrival order.
  std::vector<LogLine> LogLines() const;
  void ClearLog();

  // Every service call in arrival order, log included.
  std::vector<HostCall> Calls() const;
  size_t CountCalls(Service service) const;
  size_t CountCalls(Service service, const std::string& path) const;
  void ClearCalls();
  // Called on every service call, on the calling thread, after the call is recorded and before
  // the service runs (it may block, e.g. on a latch). Null removes it.
  using Observer = std::function<void(const HostCall&)>;
  void SetObserver(Observer observer);

 protected:
  void Entered(Service service, const char* path, void* file) override;
  void Opened(const char* path, void* file) override;
  void Logged(int level, const char* text) override;

 private:
  mutable std::mutex mutex_;
  std::vector<HostCall> calls_;
  std::vector<LogLine> log_;
  std::shared_ptr<const Observer> observer_;
  // The path each open handle was opened with, to name the handle services' calls.
  std::map<const void*, std::string> handlePaths_;
};

}  // namespace refhost
