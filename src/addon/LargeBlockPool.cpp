#include "addon/LargeBlockPool.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

void Unmap(void* start, size_t length) noexcept { ::munmap(start, length); }

// `populate`: with every page in place, rather than one page fault at each first touch.
void* Map(size_t length, bool populate) noexcept {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_POPULATE)
  if (populate) flags |= MAP_POPULATE;
#else
  (void)populate;
#endif
  void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
  return start == MAP_FAILED ? nullptr : start;
}

// `start`, grown to `length` bytes, or null (the block then stays as it was).
void* Remap(void* start, size_t oldLength, size_t length) noexcept {
#if defined(__linux__)
  void* moved = ::mremap(start, oldLength, length, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
#else
  (void)start, (void)oldLength, (void)length;
  return nullptr;
#endif
}

}  // namespace

LargeBlockPool::LargeBlockPool(const SystemAllocator& system, const Limits& limits) noexcept
    : system_(system),
      limits_{limits.threshold, limits.idle,        std::min(limits.keptBlocks, kKeptSlots),
              limits.keptBytes, limits.largestKept, limits.populated},
      pageSize_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {}

LargeBlockPool::~LargeBlockPool() { StopKeeping(); }

size_t LargeBlockPool::RoundUp(size_t size) const noexcept {
  return (size + pageSize_ - 1) / pageSize_ * pageSize_;
}

void* LargeBlockPool::Malloc(size_t size) noexcept {
  if (size >= limits_.threshold) {
    if (void* block = Take(size, false)) return block;
  }
  return system_.malloc(size);
}

void* LargeBlockPool::Calloc(size_t count, size_t size) noexcept {
  size_t total = 0;
  // An overflowing product is the system allocator's to refuse.
  if (!__builtin_mul_overflow(count, size, &total) && total >= limits_.threshold) {
    if (void* block = Take(total, true)) return block;
  }
  return system_.calloc(count, size);
}

int LargeBlockPool::PosixMemalign(void** block, size_t alignment, size_t size) noexcept {
  // Pool blocks start on a page; a larger alignment is the system allocator's.
  if (size >= limits_.threshold && alignment <= pageSize_) {
    if (void* taken = Take(size, false)) {
      *block = taken;
      return 0;
    }
  }
  return system_.posixMemalign(block, alignment, size);
}

void* LargeBlockPool::Realloc(void* block, size_t size) noexcept {
  if (block == nullptr) return Malloc(size);
  const size_t slot = SlotOf(block);
  // Not ours: the system allocator's to resize, whatever the size.
  if (slot == kLiveSlots) return system_.realloc(block, size);
  const size_t length = liveLength_[slot];
  // Shrunk to less than half, the block moves, and its pages serve the next large request.
  if (size <= length && size >= limits_.threshold && size >= length / 2) return block;
  void* moved = Malloc(size == 0 ? 1 : size);
  if (moved == nullptr) return nullptr;  // the block stays as it was
  std::memcpy(moved, block, std::min(size, length));
  Free(block);
  return moved;
}

void LargeBlockPool::Free(void* block) noexcept {
  const size_t slot = SlotOf(block);
  if (slot == kLiveSlots) {
    system_.free(block);
    return;
  }
  const size_t length = liveLength_[slot];
  bool kept = false;
  bool firstKept = false;
  Kept evicted[kKeptSlots];
  size_t evictedCount = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    live_[slot].store(0, std::memory_order_release);
    firstKept = keptCount_ == 0;
    kept = Keep(block, length, evicted, evictedCount);
  }
  // The idle thread sleeps without end only while nothing is kept; otherwise it is due to wake
  // for an older block, which comes first.
  if (kept && firstKept) wake_.notify_one();
  for (size_t i = 0; i < evictedCount; ++i) Unmap(evicted[i].start, evicted[i].length);
  if (!kept) Unmap(block, length);
}

bool LargeBlockPool::IsPageAligned(const void* block) const noexcept {
  return block != nullptr && reinterpret_cast<uintptr_t>(block) % pageSize_ == 0;
}

void* LargeBlockPool::Take(size_t size, bool zeroed) noexcept {
  if (size > SIZE_MAX - pageSize_) return nullptr;
  const size_t length = RoundUp(size);
  Kept reused{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The smallest kept block that fits, if it is not more than twice the size: a bitmap's
    // block is not spent on a request a quarter its size. Failing that, the largest one that
    // holds at least half of it, grown below.
    size_t fits = keptCount_;
    size_t grows = keptCount_;
    for (size_t i = 0; i < keptCount_; ++i) {
      const size_t candidate = kept_[i].length;
      if (candidate >= length) {
        if (candidate / 2 <= length && (fits == keptCount_ || candidate < kept_[fits].length)) {
          fits = i;
        }
      } else if (candidate >= length / 2 &&
                 (grows == keptCount_ || candidate > kept_[grows].length)) {
        grows = i;
      }
    }
    const size_t chosen = fits != keptCount_ ? fits : grows;
    if (chosen != keptCount_) {
      reused = kept_[chosen];
      kept_[chosen] = kept_[--keptCount_];
      keptBytes_ -= reused.length;
    }
  }
  void* start = nullptr;
  size_t mapped = 0;
  if (reused.start != nullptr && reused.length < length) {
    // Grown where the system allows: the pages written before move along, only the tail is new.
    start = Remap(reused.start, reused.length, length);
    if (start == nullptr) Unmap(reused.start, reused.length);
    mapped = length;
  } else if (reused.start != nullptr) {
    start = reused.start;
    mapped = reused.length;
  }
  const bool fresh = start == nullptr;
  if (fresh) {
    start = Map(length, length >= limits_.populated && length <= limits_.largestKept);
    mapped = length;
    if (start == nullptr) return nullptr;
  }
  bool registered = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registered = Register(start, mapped);
    // The first block kept will need the idle thread; start it now, outside any free(). Without
    // it nothing is kept from now on: freed blocks are unmapped as they would be without the
    // pool, and no later request pays for another attempt.
    if (registered && keeping_ && !idleThreadRunning_) {
      idleThreadRunning_ = StartIdleThread();
      keeping_ = idleThreadRunning_;
    }
  }
  if (!registered) {
    Unmap(start, mapped);
    return nullptr;
  }
  // A fresh mapping is zero-filled already; only what the caller asked for needs zeroes.
  if (zeroed && !fresh) std::memset(start, 0, size);
  return start;
}

size_t LargeBlockPool::SlotOf(const void* block) const noexcept {
  // Pool blocks start on a page; nearly every other pointer is told apart by this alone.
  if (!IsPageAligned(block)) return kLiveSlots;
  const auto address = reinterpret_cast<uintptr_t>(block);
  for (size_t i = 0; i < kLiveSlots; ++i) {
    if (live_[i].load(std::memory_order_acquire) == address) return i;
  }
  return kLiveSlots;
}

bool LargeBlockPool::Owns(const void* block) const noexcept { return SlotOf(block) != kLiveSlots; }

bool LargeBlockPool::Register(void* start, size_t length) noexcept {
  for (size_t i = 0; i < kLiveSlots; ++i) {
    if (live_[i].load(std::memory_order_relaxed) == 0) {
      liveLength_[i] = length;
      live_[i].store(reinterpret_cast<uintptr_t>(start), std::memory_order_release);
      return true;
    }
  }
  return false;
}

bool LargeBlockPool::Keep(void* start, size_t length, Kept* evicted,
                          size_t& evictedCount) noexcept {
  if (!keeping_ || !idleThreadRunning_ || length > limits_.largestKept ||
      length > limits_.keptBytes || limits_.keptBlocks == 0) {
    return false;
  }
  // Room is made by letting go of the blocks kept longest: the newest is the likeliest to be
  // asked for again (the next page's bitmap).
  while (keptCount_ == limits_.keptBlocks || length > limits_.keptBytes - keptBytes_) {
    size_t oldest = 0;
    for (size_t i = 1; i < keptCount_; ++i) {
      if (kept_[i].since < kept_[oldest].since) oldest = i;
    }
    evicted[evictedCount++] = kept_[oldest];
    keptBytes_ -= kept_[oldest].length;
    kept_[oldest] = kept_[--keptCount_];
  }
  kept_[keptCount_++] = Kept{start, length, Clock::now()};
  keptBytes_ += length;
  return true;
}

size_t LargeBlockPool::KeptBytes() const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return keptBytes_;
}

bool LargeBlockPool::StartIdleThread() noexcept {
  // A new thread inherits the caller's signal mask: this one, started inside some host thread's
  // malloc, must take none of the host's signals.
  sigset_t all;
  sigset_t callers;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &callers);
  bool started = true;
  try {
    idleThread_ = std::thread([this] { IdleLoop(); });
  } catch (...) {
    started = false;  // no thread (std::system_error) or no memory for its state
  }
  ::pthread_sigmask(SIG_SETMASK, &callers, nullptr);
  return started;
}

void LargeBlockPool::IdleLoop() noexcept {
#if defined(__linux__)
  // So that the host's thread list says whose thread this is.
  ::pthread_setname_np(::pthread_self(), "pdfpages-pool");
#endif
  std::unique_lock<std::mutex> lock(mutex_);
  while (keeping_) {
    if (keptCount_ == 0) {
      wake_.wait(lock);
      continue;
    }
    // Sleep until the block kept longest is due, then unmap whatever is due by then.
    Clock::time_point due = kept_[0].since;
    for (size_t i = 1; i < keptCount_; ++i) due = std::min(due, kept_[i].since);
    due += limits_.idle;
    if (wake_.wait_until(lock, due) != std::cv_status::timeout && Clock::now() < due) continue;

    Kept expired[kKeptSlots];
    size_t expiredCount = 0;
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < keptCount_;) {
      if (now - kept_[i].since >= limits_.idle) {
        expired[expiredCount++] = kept_[i];
        keptBytes_ -= kept_[i].length;
        kept_[i] = kept_[--keptCount_];
      } else {
        ++i;
      }
    }
    // munmap of tens of megabytes takes a while; renders need not wait for it.
    lock.unlock();
    for (size_t i = 0; i < expiredCount; ++i) Unmap(expired[i].start, expired[i].length);
    lock.lock();
  }
}

void LargeBlockPool::StopKeeping() noexcept {
  Kept kept[kKeptSlots];
  size_t count = 0;
  std::thread idleThread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keeping_ = false;
    idleThreadRunning_ = false;
    std::copy(kept_, kept_ + keptCount_, kept);
    count = keptCount_;
    keptCount_ = 0;
    keptBytes_ = 0;
    idleThread = std::move(idleThread_);
  }
  wake_.notify_all();
  if (idleThread.joinable()) idleThread.join();
  for (size_t i = 0; i < count; ++i) Unmap(kept[i].start, kept[i].length);
}

void LargeBlockPool::BeforeFork() noexcept { mutex_.lock(); }

void LargeBlockPool::AfterForkInParent() noexcept { mutex_.unlock(); }

void LargeBlockPool::AfterForkInChild() noexcept {
  // Only the thread that forked lives on here, holding the lock since BeforeFork. The idle
  // thread and whatever waited on wake_ did not come along: their objects are made afresh, not
  // used (joining or notifying them is undefined).
  new (&wake_) std::condition_variable;
  new (&idleThread_) std::thread;
  idleThreadRunning_ = false;
  for (size_t i = 0; i < keptCount_; ++i) Unmap(kept_[i].start, kept_[i].length);
  keptCount_ = 0;
  keptBytes_ = 0;
  mutex_.unlock();
}
