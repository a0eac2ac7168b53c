// An owning copy of the host's VFSURL for the duration of one callback.
#pragma once

#include "tobri/HostRecords.h"
#include "tobri/StructHdl.h"

namespace tobri::addon {

// Copies the record's bytes unchanged (all eleven words); its texts still belong to the host
// and are valid during the call only. Throws std::bad_alloc when the copy cannot be made.
class VFSUrl : public CStructHdl<VFSUrl, VFSURL> {
 public:
  explicit VFSUrl(const VFSURL& url);

  // The fields the add-on reads; a null field reads as "". Never null.
  const char* FullUrl() const noexcept { return Text(record->full_url); }
  const char* EncodedPath() const noexcept { return Text(record->encoded_path); }
  const char* EntryName() const noexcept { return Text(record->entry_name); }

 private:
  static const char* Text(const char* field) noexcept { return field != nullptr ? field : ""; }
};

}  // namespace tobri::addon
