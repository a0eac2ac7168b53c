// Reaching the host's service tables through the process-wide host record.
#pragma once

#include "tobri/Host.h"
#include "tobri/HostRecords.h"

namespace tobri::detail {

// Null when no host record or no services table is set.
inline HostServices* Services() noexcept {
  HostRecord* host = addon::GetHostRecord();
  return host != nullptr ? host->services : nullptr;
}

// Null when any table on the way is missing.
inline HostFileServices* FileServices() noexcept {
  HostServices* services = Services();
  return services != nullptr ? services->file_services : nullptr;
}

}  // namespace tobri::detail
