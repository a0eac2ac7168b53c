#include "tobri/FileStatus.h"

#include <cstring>

namespace tobri::vfs {

void FileStatus::CopyTimesFrom(const STAT_STRUCTURE& source) noexcept {
  std::memcpy(record->times, source.times, sizeof(record->times));
}

}  // namespace tobri::vfs
