// The listing conversion under failing allocations: whatever it made is released and the
// host's out parameters stay untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "ListingConversion.h"

namespace {

using tobri::addon::detail::ConvertListing;
using tobri::addon::detail::FreeListing;
using tobri::addon::detail::ListingAllocator;
using tobri::vfs::DirEntry;

// Counts allocations, fails the failAt-th one (1-based; 0 never), tracks live blocks.
struct CountingHeap {
  static inline int made = 0;
  static inline int failAt = 0;
  static inline std::set<void*> live;

  static void* Allocate(std::size_t size) {
    if (++made == failAt) return nullptr;
    void* block = std::malloc(size);
    live.insert(block);
    return block;
  }
  static void Release(void* block) {
    if (block == nullptr) return;
    EXPECT_EQ(live.erase(block), 1u) << "released a block it did not make";
    std::free(block);
  }
  static void Reset(int fail) {
    made = 0;
    failAt = fail;
    live.clear();
  }
};

const ListingAllocator kCounting{&CountingHeap::Allocate, &CountingHeap::Release};

std::vector<DirEntry> SampleListing() {
  std::vector<DirEntry> items;
  items.emplace_back("0001.jpg", "pdf://x/0001.jpg", false, -1, 3);
  items.emplace_back("dir", "pdf://x/dir/", true, 0, 3);
  items[1].properties = {{"a", "1"}, {"b", "2"}};
  items.emplace_back("0003.jpg", "pdf://x/0003.jpg", false, -1, 3);
  return items;
}

TEST(ListingConversion, EveryFailedAllocationReleasesWhatWasMade) {
  const std::vector<DirEntry> items = SampleListing();
  CountingHeap::Reset(0);
  HostDirEntry* entries = nullptr;
  int count = 0;
  ASSERT_TRUE(ConvertListing(items, &entries, &count, kCounting));
  const int total = CountingHeap::made;
  EXPECT_EQ(total, 1 + 3 * 3 + 1 + 2 * 2);  // array, three texts each, property array, pairs
  FreeListing(entries, count, kCounting);
  EXPECT_TRUE(CountingHeap::live.empty());

  for (int failAt = 1; failAt <= total; ++failAt) {
    SCOPED_TRACE(failAt);
    CountingHeap::Reset(failAt);
    HostDirEntry sentinel{};
    HostDirEntry* out = &sentinel;
    int outCount = 42;
    EXPECT_FALSE(ConvertListing(items, &out, &outCount, kCounting));
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(outCount, 42);
    EXPECT_TRUE(CountingHeap::live.empty()) << CountingHeap::live.size() << " blocks leaked";
  }
}

TEST(ListingConversion, FreeListingWithCountBelowOneFreesOnlyTheArray) {
  CountingHeap::Reset(0);
  HostDirEntry* entries = nullptr;
  int count = 0;
  ASSERT_TRUE(ConvertListing(SampleListing(), &entries, &count, kCounting));
  // The host hands back fewer records than it got: only those and the array are released.
  FreeListing(entries, -1, kCounting);
  EXPECT_EQ(CountingHeap::live.size(), 3u * 3 + 1 + 2 * 2);
  for (void* block : std::set<void*>(CountingHeap::live)) CountingHeap::Release(block);
}

}  // namespace
