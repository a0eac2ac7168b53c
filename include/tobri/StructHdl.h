// Base of the wrappers through which operations see the host's plain records.
#pragma once

#include <cstdlib>

namespace tobri::addon {

// Holds a pointer to a plain record; frees it with std::free when `owned` (the record was
// copied with std::malloc). Neither copyable nor movable: a wrapper lives for one callback.
template <class Derived, class Record>
class CStructHdl {
 public:
  virtual ~CStructHdl() {
    if (owned && record != nullptr) std::free(record);
  }
  CStructHdl(const CStructHdl&) = delete;
  CStructHdl& operator=(const CStructHdl&) = delete;

  Record* const record;
  const bool owned;

 protected:
  CStructHdl(Record* record_, bool owned_) noexcept : record(record_), owned(owned_) {}
};

}  // namespace tobri::addon
