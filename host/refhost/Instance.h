// One instance the reference host asks an add-on for, and a C++ API over its callback table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "refhost/Url.h"
#include "tobri/HostRecords.h"

namespace refhost {

// A listed entry copied out of the add-on's HostDirEntry array.
struct ListedEntry {
  std::string label;
  std::string extra_text;
  std::string path;
  std::vector<std::pair<std::string, std::string>> properties;  // in array order
  bool folder = false;
  int64_t size = 0;
  int32_t date_time = 0;
};

struct Listing {
  bool ok = false;  // the callback's answer
  std::vector<ListedEntry> entries;
  std::string text;  // list_with_text only: the host buffer up to its first NUL
};

struct StatResult {
  int32_t status = 0;
  STAT_STRUCTURE record{};  // the 48 bytes after the call
};

// Owns InstanceRecord, InstanceInfo, InstanceSettingCallbacks, FileSystemRecord and
// FileSystemCallbacks at stable addresses (neither copyable nor movable); all start zeroed.
// The instance object comes from Host::CreateInstance, or an in-process test constructs a
// tobri::addon::CInstanceVFS subclass on Record(). The calls go through the very table the add-on
// filled; each throws std::logic_error when the callback it needs is null. Calls may come
// from several threads at once when the add-on allows it.
class Instance {
 public:
  explicit Instance(int32_t type = 0, void* parent = nullptr);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Raw access for adapter tests.
  InstanceRecord& Record() noexcept { return record_; }
  InstanceInfo& Info() noexcept { return info_; }
  InstanceSettingCallbacks& SettingCallbacks() noexcept { return settings_; }
  FileSystemRecord& FileSystem() noexcept { return fileSystem_; }
  FileSystemCallbacks& Callbacks() noexcept { return callbacks_; }
  // The instance object the add-on stored in the record (null before).
  void* Object() const noexcept { return record_.instance; }

  // Instance settings, called with Object() first.
  int32_t SetSettingString(const char* name, const char* value);
  int32_t SetSettingBool(const char* name, bool value);
  int32_t SetSettingInt(const char* name, int32_t value);
  int32_t SetSettingFloat(const char* name, float value);

  void* Open(const Url& url);
  void* OpenForWrite(const Url& url, bool overwrite);
  int32_t Read(void* handle, void* buffer, uint32_t size);
  // Reads in `chunk`-byte calls until a read answers 0 or less; the bytes read so far.
  std::string ReadAll(void* handle, uint32_t chunk = 65536);
  int32_t Write(void* handle, const void* buffer, uint32_t size);
  int64_t Seek(void* handle, int64_t offset, int whence);
  int32_t Truncate(void* handle, int64_t size);
  int64_t GetLength(void* handle);
  int64_t GetPosition(void* handle);
  int32_t GetHandleInt(void* handle);
  int32_t GetHandleFlag(void* handle);
  bool GetCacheStatus(void* handle, VFS_CACHE_STATUS_DATA* status);
  bool SetHandleOptionA(void* handle, int32_t value);
  bool SetHandleOptionB(void* handle, int32_t value);
  bool Close(void* handle);

  // Starts from a zero-filled record, or from `initial`.
  StatResult Stat(const Url& url);
  StatResult Stat(const Url& url, const STAT_STRUCTURE& initial);
  bool Exists(const Url& url);
  bool DirectoryExists(const Url& url);
  void NotifyA();
  void NotifyB();
  bool UrlActionA(const Url& url);
  bool UrlPairAction(const Url& first, const Url& second);
  bool UrlActionB(const Url& url);
  bool UrlActionC(const Url& url);

  // get_directory, then a copy of the entries, then free_directory. Throws std::logic_error
  // when a false answer wrote the out parameters, or a true one gave entries null with a
  // count above 0 or a negative count.
  Listing GetDirectory(const Url& url, void* context = nullptr);
  // list_with_text with a 1024-byte buffer; otherwise as GetDirectory.
  Listing ListWithText(const Url& url);

 private:
  Listing TakeListing(bool ok, HostDirEntry* entries, int count, const char* callback);

  InstanceInfo info_{};
  InstanceSettingCallbacks settings_{};
  FileSystemCallbacks callbacks_{};
  FileSystemRecord fileSystem_{};
  InstanceRecord record_{};
};

}  // namespace refhost
