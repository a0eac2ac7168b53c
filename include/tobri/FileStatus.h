// A non-owning view of the host's STAT_STRUCTURE; writes go straight to the host's memory.
#pragma once

#include <cstdint>

#include "tobri/HostRecords.h"
#include "tobri/StructHdl.h"

namespace tobri::vfs {

// Each setter writes its own field only; every other byte keeps what the host put there.
class FileStatus : public addon::CStructHdl<FileStatus, STAT_STRUCTURE> {
 public:
  // `status` must not be null and must outlive the wrapper.
  explicit FileStatus(STAT_STRUCTURE* status) noexcept : CStructHdl(status, false) {}

  void SetSize(uint64_t size) noexcept { record->size = size; }
  // Copies the three time values as one block.
  void CopyTimesFrom(const STAT_STRUCTURE& source) noexcept;
  void SetIsDirectory(bool value) noexcept { record->is_directory = value ? 1 : 0; }
  void SetIsRegularFile(bool value) noexcept { record->is_regular_file = value ? 1 : 0; }

  uint64_t GetSize() const noexcept { return record->size; }
  // index 0 to 2; index 1 is the file's time stamp.
  int32_t GetTime(int index) const noexcept { return record->times[index]; }
  bool IsDirectory() const noexcept { return record->is_directory != 0; }
  bool IsRegularFile() const noexcept { return record->is_regular_file != 0; }
};

}  // namespace tobri::vfs
