// An in-memory file table with fault injection, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "refhost/FileBackend.h"

namespace refhost {

// Files keyed by their exact path. Every setter applies atomically with respect to the
// services; files and faults can change while the add-on runs on other threads. A handle keeps
// the version of the file it was opened on (its bytes, length and readable size), like an open
// file whose name was replaced; faults are looked up on every call. Thread-safe.
class MemoryFiles : public FileBackend {
 public:
  MemoryFiles();
  ~MemoryFiles() override;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Creates or replaces the file in one step: its bytes; stat_file reports their count as size
  // and the times {0, time, 0}; get_file_length reports their count. Faults stay as set.
  void SetFile(const std::string& path, std::string bytes, int32_t time = 0);
  // The middle times value, the file's time stamp.
  void SetTime(const std::string& path, int32_t time);
  void SetTimes(const std::string& path, int32_t time0, int32_t time1, int32_t time2);
  // What stat_file reports as size, whatever the bytes are.
  void SetReportedSize(const std::string& path, uint64_t size);
  // What get_file_length reports, whatever the bytes are. Reads still end with the bytes.
  void SetLength(const std::string& path, int64_t length);
  // A large file without holding its data: stat_file and get_file_length report `length`, and
  // reads deliver the stored bytes followed by zero bytes up to `length`.
  void SetSparseLength(const std::string& path, int64_t length);
  void Remove(const std::string& path);

  // Faults per path; they may be set before the file exists and stay until cleared.
  void FailStat(const std::string& path, bool fail = true);
  void FailOpen(const std::string& path, bool fail = true);
  void FailRead(const std::string& path, bool fail = true);  // read_file answers -1
  // Each read delivers at most `max` bytes (short reads); 0 makes every read answer 0.
  // UINT32_MAX removes the limit.
  void LimitReads(const std::string& path, uint32_t max);
  // Each read answers `extra` bytes more than it delivered (the buffer gets no more than asked).
  void OverReport(const std::string& path, uint32_t extra);

  // Handles opened and not yet closed.
  size_t OpenHandles() const;
  // Handle services called with a pointer this table did not give out or already closed.
  size_t BadHandleUses() const;

  bool Stat(const std::string& path, STAT_STRUCTURE* status) override;
  void* Open(const std::string& path, uint32_t flags) override;
  int32_t Read(void* file, void* buffer, uint32_t size) override;
  int64_t Length(void* file) override;
  void Close(void* file) override;

 private:
  struct Version {
    std::shared_ptr<const std::string> bytes;
    uint64_t reported_size = 0;
    int32_t times[3] = {0, 0, 0};
    int64_t length = 0;    // get_file_length
    int64_t readable = 0;  // bytes reads deliver before they answer 0
  };
  struct Faults {
    bool fail_stat = false;
    bool fail_open = false;
    bool fail_read = false;
    uint32_t max_read = UINT32_MAX;
    uint32_t over_report = 0;
  };
  struct Entry {
    std::shared_ptr<const Version> version;  // null: no such file
    Faults faults;
  };
  struct Handle {
    std::string path;
    std::shared_ptr<const Version> version;
    int64_t position = 0;
  };

  // Replaces the version of an existing file with an edited copy; ignored without a file.
  template <class Edit>
  void EditVersion(const std::string& path, Edit&& edit);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::map<const void*, std::unique_ptr<Handle>> handles_;
  size_t badHandleUses_ = 0;
};

}  // namespace refhost
