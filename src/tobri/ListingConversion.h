// Converting a listing into host records and releasing it again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tobri/DirEntry.h"
#include "tobri/HostRecords.h"

namespace tobri::addon::detail {

// The allocation pair behind a converted listing. The host's free_directory releases with
// kHeapAllocator, so listings handed to the host are always made with it; tests pass their
// own pair to fail chosen allocations.
struct ListingAllocator {
  void* (*allocate)(std::size_t size);
  void (*release)(void* block);
};
extern const ListingAllocator kHeapAllocator;

// Converts `items` in order: texts duplicated, properties in key order (null when none).
// On success writes the array to *entries and its length to *count and answers true; an
// empty vector gives count 0 and an array of no records. When an allocation fails it releases
// what it made, writes neither out parameter and answers false.
bool ConvertListing(const std::vector<vfs::DirEntry>& items, HostDirEntry** entries, int* count,
                    const ListingAllocator& allocator = kHeapAllocator) noexcept;

// Releases a converted listing: the texts and properties of the first `count` records (none
// when count < 1), then the array itself. A null array is ignored.
void FreeListing(HostDirEntry* entries, int count,
                 const ListingAllocator& allocator = kHeapAllocator) noexcept;

// Copies `text` into the host's TOBRI_LIST_TEXT_SIZE-byte buffer: at most 1023 bytes, then
// NUL bytes up to the end of the buffer.
void CopyListText(const std::string& text, char* buffer) noexcept;

}  // namespace tobri::addon::detail
