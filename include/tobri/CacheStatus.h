// A non-owning, opaque view of the host's VFS_CACHE_STATUS_DATA.
#pragma once

#include "tobri/HostRecords.h"
#include "tobri/StructHdl.h"

namespace tobri::vfs {

// Passed through to GetCacheStatus; the add-on touches none of its fields. May wrap null.
class CacheStatus : public addon::CStructHdl<CacheStatus, VFS_CACHE_STATUS_DATA> {
 public:
  explicit CacheStatus(VFS_CACHE_STATUS_DATA* status) noexcept : CStructHdl(status, false) {}
};

}  // namespace tobri::vfs
