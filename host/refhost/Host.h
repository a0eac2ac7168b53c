// The reference host: owns the records the Tobri host hands to an add-on and serves its
// log and file services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "refhost/FileBackend.h"
#include "refhost/HostCall.h"
#include "tobri/HostRecords.h"

namespace refhost {

class Instance;

// HostRecord, HostServices, HostFileServices and the AddonCallbacks table at their slots
// (unused slots null), at stable addresses: neither copyable nor movable.
// An in-process test hands Record() to tobri::addon::SetHostRecord itself; a loaded add-on
// gets it through AddonLibrary::Create.
// Services may be called from any thread. This host keeps nothing of the calls it serves (a
// program that runs for weeks needs nothing more); RecordingHost, for tests, keeps them all.
class Host {
 public:
  // Serves files from the local file system.
  Host();
  // Serves files from `files`, which must outlive the host.
  explicit Host(FileBackend& files);
  virtual ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HostRecord& Record() noexcept { return record_; }
  HostServices& Services() noexcept { return services_; }
  HostFileServices& FileServices() noexcept { return fileServices_; }
  // Host memory that ADDON_Create fills.
  AddonCallbacks& AddonTable() noexcept { return addonCallbacks_; }
  FileBackend& Files() noexcept { return files_; }

  // Also print each log line to stderr as "[level] text" (the command-line tools do). Set
  // before the add-on is loaded.
  void SetEchoLog(bool echo) noexcept { echoLog_ = echo; }

  // Room for one echoed log line: a path of PATH_MAX bytes and the words around it.
  static constexpr size_t kLogLineSize = 4096 + 256;
  // "[level] text\n" in `line` (`size` bytes, at least 2), the text cut short to fit; answers
  // its length, without the NUL that ends it. Allocates nothing: the add-on logs its failures
  // also when memory is what failed.
  static size_t FormatLogLine(int level, const char* text, char* line, size_t size) noexcept;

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

 protected:
  // Each service call, on the calling thread, before the service runs. For the handle services
  // `file` is the host's handle; for the others null.
  virtual void Entered(Service service, const char* path, void* file);
  // An open_file that gave a handle.
  virtual void Opened(const char* path, void* file);
  // A log line. What this throws is dropped: the add-on logs from paths that must not throw.
  virtual void Logged(int level, const char* text);

 private:
  friend struct HostServiceCalls;

  void Init();

  std::unique_ptr<FileBackend> ownedFiles_;
  FileBackend& files_;

  HostRecord record_{};
  HostServices services_{};
  HostFileServices fileServices_{};
  AddonCallbacks addonCallbacks_{};
  bool addonDestroyed_ = false;
  bool echoLog_ = false;
};

}  // namespace refhost
