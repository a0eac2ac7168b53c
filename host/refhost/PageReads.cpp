#include "refhost/PageReads.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "refhost/Url.h"

namespace refhost {

std::string PageEntry(unsigned page) {
  char entry[16];
  std::snprintf(entry, sizeof entry, "%04u.jpg", page);
  return entry;
}

bool ReadPages(Instance& instance, const std::string& pdfPath, unsigned pageCount, unsigned first,
               unsigned count, unsigned threads) {
  if (pageCount == 0 || first == 0) return false;
  std::atomic<unsigned> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    std::vector<char> buffer(65536);
    for (unsigned i = next++; i < count && !failed; i = next++) {
      void* handle = instance.Open(Url::For(pdfPath, PageEntry((first - 1 + i) % pageCount + 1)));
      if (handle == nullptr) {
        failed = true;
        return;
      }
      int64_t bytes = 0;
      const auto chunk = static_cast<uint32_t>(buffer.size());
      int32_t got = 0;
      while ((got = instance.Read(handle, buffer.data(), chunk)) > 0) bytes += got;
      instance.Close(handle);
      if (bytes == 0) failed = true;
    }
  };
  std::vector<std::thread> others;
  for (unsigned t = 1; t < threads; ++t) others.emplace_back(work);
  work();
  for (auto& thread : others) thread.join();
  return !failed;
}

}  // namespace refhost
