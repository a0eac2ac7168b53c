// Base of every instance object the add-on hands to the host.
#pragma once

#include <cstdint>
#include <string>

#include "tobri/HostRecords.h"

namespace tobri::addon {

// Keeps the InstanceRecord it was built from (host memory, alive as long as the instance).
// Its address is stored in host records, so it is neither copyable nor movable.
// The record's `instance` slot holds `static_cast<void*>(static_cast<IAddonInstance*>(obj))`;
// FromHandle turns such a slot value back into the object.
class IAddonInstance {
 public:
  // Throws std::invalid_argument when `record` or its `info` is null.
  explicit IAddonInstance(InstanceRecord* record);
  virtual ~IAddonInstance() = default;
  IAddonInstance(const IAddonInstance&) = delete;
  IAddonInstance& operator=(const IAddonInstance&) = delete;

  // Asked to create a child instance for `record`; stores it in `instance` and answers a
  // status. The default creates nothing and answers TOBRI_STATUS_NOT_HANDLED (6).
  virtual int32_t CreateInstance(InstanceRecord* record, IAddonInstance*& instance);
  // A setting of this instance changed; the value arrives as text. Default: 4.
  virtual int32_t OnInstanceSettingChanged(const std::string& name, const std::string& value);

  InstanceRecord* GetInstanceRecord() const noexcept { return instanceRecord_; }
  // The host's type number of the record this object was built from.
  int32_t GetInstanceType() const noexcept { return instanceRecord_->info->type; }

  // The value stored in a record's `instance` slot (or InstanceInfo::parent) for this object.
  void* ToHandle() noexcept { return static_cast<void*>(this); }
  static IAddonInstance* FromHandle(void* handle) noexcept {
    return static_cast<IAddonInstance*>(handle);
  }

 private:
  InstanceRecord* const instanceRecord_;
};

}  // namespace tobri::addon
