// The host's file services: a status query and an open host file.
#pragma once

#include <cstdint>

#include "tobri/HostRecords.h"

namespace tobri::vfs {

// Asks the host's stat_file for `path`; true when the host filled `status`.
// False, without a call, when no host file service is available.
bool StatFile(const char* path, STAT_STRUCTURE* status);

// One file opened through the host. Not thread-safe: one owner uses it at a time.
// The destructor closes a file still held.
class CFile {
 public:
  CFile() = default;
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Closes a file already held, then opens `path`; true when the host returned a file.
  bool OpenFile(const char* path, uint32_t flags);
  // The host's get_file_length; -1 when no file is held.
  int64_t GetLength();
  // The host's read_file answer (bytes read, 0 or less ends reading); -1 when no file is held.
  int32_t Read(void* buffer, uint32_t size);
  // Closes a held file through close_file; nothing happens when none is held.
  void Close();
  bool IsOpen() const { return file != nullptr; }

  // The host's file pointer; null when closed.
  void* file = nullptr;
};

}  // namespace tobri::vfs
