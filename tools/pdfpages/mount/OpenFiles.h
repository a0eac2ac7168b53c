// Files opened through a `pdfpages mount`: one object per FUSE file handle.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "base/Mutex.h"

namespace refhost {
class Instance;
}

namespace cli {

// Serves reads at any offset; several threads may read the same file at once.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Up to `size` bytes from `offset` into `buffer`: fewer only at the end of the file. The byte
  // count, or a negative errno value.
  virtual ssize_t Read(char* buffer, size_t size, off_t offset) = 0;
  // The file's exact size when the file itself knows it better than the file system's status.
  virtual std::optional<int64_t> Size() const { return std::nullopt; }
};

// A file of SOURCE, opened read-only. Owns the descriptor.
class OpenLocalFile final : public OpenFile {
 public:
  explicit OpenLocalFile(int fd) : fd_(fd) {}
  ~OpenLocalFile() override;
  OpenLocalFile(const OpenLocalFile&) = delete;
  OpenLocalFile& operator=(const OpenLocalFile&) = delete;

  ssize_t Read(char* buffer, size_t size, off_t offset) override;

 private:
  int fd_;
};

// One page opened through the add-on's open callback; closed through its close callback on
// destruction. The add-on lets one caller at a time use a handle, so reads of this page take
// the page's own mutex (never a lock shared with other files); each read seeks first unless it
// continues where the last one ended.
class OpenPage final : public OpenFile {
 public:
  // Takes over `handle`, the add-on's (not null), and asks get_length for it; Size() is
  // negative when that failed.
  OpenPage(refhost::Instance& instance, void* handle);
  ~OpenPage() override;
  OpenPage(const OpenPage&) = delete;
  OpenPage& operator=(const OpenPage&) = delete;

  ssize_t Read(char* buffer, size_t size, off_t offset) override EXCLUDES(mutex_);
  std::optional<int64_t> Size() const override { return length_; }

 private:
  static int64_t LengthOf(refhost::Instance& instance, void* handle) noexcept;

  refhost::Instance& instance_;
  void* const handle_;
  const int64_t length_;
  Mutex mutex_;
  // The add-on handle's position; -1 when unknown after a failed read.
  int64_t position_ GUARDED_BY(mutex_) = 0;
};

// Every file open in a mount, so that whatever the kernel never released (a mount that went
// away under open files) is closed at the end. Thread-safe; files are destroyed outside the lock.
class OpenFileTable {
 public:
  ~OpenFileTable() { CloseAll(); }

  OpenFile* Add(std::unique_ptr<OpenFile> file) EXCLUDES(mutex_);
  // Closes one file; unknown pointers are ignored.
  void Close(OpenFile* file) EXCLUDES(mutex_);
  void CloseAll() EXCLUDES(mutex_);
  size_t Count() const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::map<const OpenFile*, std::unique_ptr<OpenFile>> files_ GUARDED_BY(mutex_);
};

}  // namespace cli
