// The reference host: owns the records the Tobri host hands to an add-on and serves its
// log and file services.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "refhost/FileBackend.h"
#include "refhost/HostCall.h"
#include "tobri/HostRecords.h"

namespace refhost {

class Instance;

struct LogLine {
  int level;
  std::string text;
};

inline bool operator==(const LogLine& a, const LogLine& b) {
  return a.level == b.level && a.text == b.text;
}

// HostRecord, HostServices, HostFileServices and the AddonCallbacks table at their slots
// (unused slots null), at stable addresses: neither copyable nor movable.
// An in-process test hands Record() to tobri::addon::SetHostRecord itself; a loaded add-on
// gets it through AddonLibrary::Create.
// Services may be called from any thread. The call list, the log and the observer are guarded
// by one mutex, which is never held while the observer or the file back end runs.
class Host {
 public:
  // Serves files from the local file system.
  Host();
  // Serves files from `files`, which must outlive the host.
  explicit Host(FileBackend& files);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HostRecord& Record() noexcept { return record_; }
  HostServices& Services() noexcept { return services_; }
  HostFileServices& FileServices() noexcept { return fileServices_; }
  // Host memory that ADDON_Create fills.
  AddonCallbacks& AddonTable() noexcept { return addonCallbacks_; }
  FileBackend& Files() noexcept { return files_; }

  // Log lines in arrival order.
  std::vector<LogLine> LogLines() const;
  void ClearLog();
  // Also print each line to stderr as "[level] text" (the command-line tools do).
  void SetEchoLog(bool echo);

  // Every service call in arrival order, log included.
  std::vector<HostCall> Calls() const;
  size_t CountCalls(Service service) const;
  size_t CountCalls(Service service, const std::string& path) const;
  void ClearCalls();
  // Called on every service call, on the calling thread, after the call is recorded and before
  // the service runs (it may block, e.g. on a latch). Null removes it.
  using Observer = std::function<void(const HostCall&)>;
  void SetObserver(Observer observer);

  // The add-on protocol, through the table ADDON_Create wrote and Record().addon.
  // Each throws std::logic_error when the add-on left the callback it needs null.
  int32_t CreateInstance(Instance& instance);
  void DestroyInstance(Instance& instance);
  int32_t SetAddonSettingString(const char* name, const char* value);
  int32_t SetAddonSettingBool(const char* name, bool value);
  int32_t SetAddonSettingInt(const char* name, int32_t value);
  int32_t SetAddonSettingFloat(const char* name, float value);
  // Calls destroy with the add-on object, once; later calls do nothing.
  void DestroyAddon();

 private:
  friend struct HostServiceCalls;

  void Init();
  // Records the call and runs the observer; answers nothing.
  void Enter(Service service, std::string path);
  std::string PathOfHandle(void* file) const;
  void RememberHandle(void* file, const std::string& path);
  void ForgetHandle(void* file);
  void AddLogLine(int level, const char* text);

  std::unique_ptr<FileBackend> ownedFiles_;
  FileBackend& files_;

  HostRecord record_{};
  HostServices services_{};
  HostFileServices fileServices_{};
  AddonCallbacks addonCallbacks_{};
  bool addonDestroyed_ = false;

  mutable std::mutex mutex_;
  std::vector<HostCall> calls_;
  std::vector<LogLine> log_;
  bool echoLog_ = false;
  std::shared_ptr<const Observer> observer_;
  std::map<const void*, std::string> handlePaths_;
};

}  // namespace refhost
