// File services over the local file system.
#pragma once

#include "refhost/FileBackend.h"

namespace refhost {

// Paths are local paths. stat_file reports st_size and the times {atime, mtime, ctime} in
// seconds, cut to 32 bits, with the directory and regular-file flags. Stateless, thread-safe.
class LocalFiles : public FileBackend {
 public:
  bool Stat(const std::string& path, STAT_STRUCTURE* status) override;
  void* Open(const std::string& path, uint32_t flags) override;
  int32_t Read(void* file, void* buffer, uint32_t size) override;
  int64_t Length(void* file) override;
  void Close(void* file) override;
};

}  // namespace refhost
