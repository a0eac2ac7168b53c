// Base class of a file-system instance: fills the host's callback table and turns each
// callback into one virtual operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tobri/AddonInstance.h"
#include "tobri/CacheStatus.h"
#include "tobri/DirEntry.h"
#include "tobri/FileStatus.h"
#include "tobri/HostRecords.h"
#include "tobri/VFSUrl.h"

namespace tobri::addon {

// Every operation answers a fixed default here; a file system overrides what it implements.
// The callbacks take no lock and keep no state between calls; operations may run on any host
// thread at once. No exception crosses a callback: a throwing operation answers its failure
// value (null handle, false, -1; a listing then leaves the host's out parameters untouched).
class CInstanceVFS : public IAddonInstance {
 public:
  // Writes the four instance setting callbacks into `settings_callbacks`, then fails with
  // std::logic_error when the host record's `single_instance` is set, then fills the
  // file-system table (`instance` = this object, the 26 callbacks) and sets the record's
  // `instance` field. Throws std::invalid_argument when the record lacks `info`, `file_system`
  // or its `callback_table`.
  explicit CInstanceVFS(InstanceRecord* record);
  ~CInstanceVFS() override = default;

  virtual void* Open(const VFSUrl& url);
  virtual void* OpenForWrite(const VFSUrl& url, bool overwrite);
  virtual bool Close(void* handle);
  virtual int32_t Read(void* handle, void* buffer, uint32_t size);
  virtual int32_t Write(void* handle, const void* buffer, uint32_t size);
  virtual int64_t Seek(void* handle, int64_t offset, int whence);
  virtual int32_t Truncate(void* handle, int64_t size);
  virtual int64_t GetLength(void* handle);
  virtual int64_t GetPosition(void* handle);
  virtual int32_t GetHandleInt(void* handle);
  virtual int32_t GetHandleFlag(void* handle);
  virtual bool GetCacheStatus(void* handle, tobri::vfs::CacheStatus& status);
  virtual bool SetHandleOptionA(void* handle, int32_t value);
  virtual bool SetHandleOptionB(void* handle, int32_t value);
  // 0 success, -1 failure. The default answers 0 without writing anything.
  virtual int Stat(const VFSUrl& url, tobri::vfs::FileStatus& status);
  virtual bool Exists(const VFSUrl& url);
  virtual void NotifyA();
  virtual void NotifyB();
  virtual bool UrlActionA(const VFSUrl& url);
  virtual bool UrlPairAction(const VFSUrl& first, const VFSUrl& second);
  virtual bool DirectoryExists(const VFSUrl& url);
  virtual bool UrlActionB(const VFSUrl& url);
  virtual bool UrlActionC(const VFSUrl& url);
  // `items` arrives empty; `context` is the host's opaque value, passed through.
  virtual bool GetDirectory(const VFSUrl& url, std::vector<tobri::vfs::DirEntry>& items,
                            void* context);
  // `text` goes to the host's 1024-byte buffer, cut to 1023 bytes and a terminator.
  virtual bool ListWithText(const VFSUrl& url, std::vector<tobri::vfs::DirEntry>& items,
                            std::string& text);
};

}  // namespace tobri::addon
