#include "addon/MyAddon.h"

#include "vfs/PdfFile.h"

int32_t CMyAddon::CreateInstance(InstanceRecord* record, tobri::addon::IAddonInstance*& instance) {
  // A throwing constructor releases the allocation and the exception passes on to the caller,
  // which answers the host.
  instance = new CPdfFile(record);
  return TOBRI_STATUS_OK;
}
