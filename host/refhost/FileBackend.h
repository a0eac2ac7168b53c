// Where the reference host's file services get their files from.
#pragma once

#include <cstdint>
#include <string>

#include "tobri/HostRecords.h"

namespace refhost {

// The five file services the add-on relies on. Implementations must be safe to call from any
// number of threads at once; a file pointer is used by one caller at a time.
class FileBackend {
 public:
  virtual ~FileBackend() = default;

  // Fills `status` (which the caller zero-filled) and answers true, or answers false.
  virtual bool Stat(const std::string& path, STAT_STRUCTURE* status) = 0;
  // A file pointer, or null on failure.
  virtual void* Open(const std::string& path, uint32_t flags) = 0;
  // Bytes read; 0 or less ends reading.
  virtual int32_t Read(void* file, void* buffer, uint32_t size) = 0;
  virtual int64_t Length(void* file) = 0;
  virtual void Close(void* file) = 0;
};

}  // namespace refhost
