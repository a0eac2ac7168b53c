// Base of the add-on object that ADDON_Create makes and the host drives through AddonCallbacks.
#pragma once

#include <cstdint>
#include <string>

#include "tobri/AddonInstance.h"
#include "tobri/HostRecords.h"

namespace tobri::addon {

// The host holds the object's address (HostRecord::addon) from ADDON_Create until its `destroy`
// callback, so the object is neither copyable nor movable.
class CAddonBase {
 public:
  CAddonBase() = default;
  virtual ~CAddonBase() = default;
  CAddonBase(const CAddonBase&) = delete;
  CAddonBase& operator=(const CAddonBase&) = delete;

  // Nothing in the add-on protocol calls it. Answers 0.
  virtual int32_t Create();
  // An add-on setting changed; the value arrives as text. Default: 4.
  virtual int32_t OnSettingChanged(const std::string& name, const std::string& value);
  // Makes an instance for `record` and stores it in `instance`. Default: creates nothing, 6.
  virtual int32_t CreateInstance(InstanceRecord* record, IAddonInstance*& instance);
  // Called before the host's instance object is deleted. Default: nothing.
  virtual void DestroyInstance(InstanceRecord* record, IAddonInstance* instance);

  // The value stored in HostRecord::addon for this object, and back.
  void* ToHandle() noexcept { return static_cast<void*>(this); }
  static CAddonBase* FromHandle(void* handle) noexcept { return static_cast<CAddonBase*>(handle); }

  // Writes the seven callbacks (and a null `reserved`) into the host's table.
  static void FillCallbacks(AddonCallbacks& table) noexcept;
};

}  // namespace tobri::addon
