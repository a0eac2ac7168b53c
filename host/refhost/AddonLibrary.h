// An add-on shared library loaded the way the Tobri host loads it.
#pragma once

#include <cstdint>
#include <string>

#include "tobri/HostRecords.h"

namespace refhost {

class Host;

// dlopen(RTLD_NOW | RTLD_LOCAL) and the three entry points by their unmangled names.
// Neither copyable nor movable. Destroy the add-on (Host::DestroyAddon) before the library
// goes: the destructor unloads it.
class AddonLibrary {
 public:
  // Throws std::runtime_error with the loader's message when the library does not load or
  // lacks an entry point.
  explicit AddonLibrary(const std::string& path);
  ~AddonLibrary();
  AddonLibrary(const AddonLibrary&) = delete;
  AddonLibrary& operator=(const AddonLibrary&) = delete;

  // ADDON_Create with the host's record; the add-on then fills the host's AddonCallbacks
  // and Record().addon.
  int32_t Create(Host& host) const;
  // The add-on's texts (static, owned by the library); null passes through.
  const char* GetTypeVersion(int32_t type) const;
  const char* GetTypeMinVersion(int32_t type) const;
  const std::string& Path() const noexcept { return path_; }

 private:
  using CreateFn = int32_t (*)(HostRecord*);
  using VersionFn = const char* (*)(int32_t);

  std::string path_;
  void* library_ = nullptr;
  CreateFn create_ = nullptr;
  VersionFn typeVersion_ = nullptr;
  VersionFn typeMinVersion_ = nullptr;
};

}  // namespace refhost
