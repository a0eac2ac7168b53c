// An allocator that can be told to fail the Nth allocation. Linking FailingAllocator.cpp into a
// test binary replaces the global operator new and delete (every form) and, in builds without a
// sanitizer, malloc, calloc, realloc and free as well, for the whole process: the add-on, poppler,
// libjpeg and the C++ library all allocate through it.
//
// Counting and failing happen only while a trial is armed, on a thread inside add-on code (an
// InAddon object lives) and not suspended (host code called back from the add-on), and never for
// an allocation with poppler code among its callers: poppler is built without exceptions and its
// gmalloc aborts on a null answer, so a failure there cannot be survived by anyone (see
// FailingAllocator.cpp; OOM_INSIDE_POPPLER=1 fails those too, to show it). Everything else is
// fair game: the add-on, libjpeg, the C and C++ libraries. OOM_TRACE=1 prints the stack of every
// injected failure.
//
// Not thread-safe to arm from several threads; the tests that use it are single-threaded.
#pragma once

#include <cstddef>

namespace oom {

// Starts a trial: counted allocation number `failAt` (from 1) fails, 0 fails none. Also starts
// recording the blocks counted from now on (see LiveBlocks).
void Arm(long failAt);
// Ends the trial; returns the number of allocations counted since Arm.
long Disarm();

// Marks add-on code: the callbacks the host calls are wrapped in one.
class InAddon {
 public:
  InAddon();
  ~InAddon();
  InAddon(const InAddon&) = delete;
  InAddon& operator=(const InAddon&) = delete;
};

// Marks host code called from the add-on (its services): nothing counted, failed or recorded.
class Suspended {
 public:
  Suspended();
  ~Suspended();
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;
};

// Blocks counted since the last Arm and not freed since.
std::size_t LiveBlocks();
// Allocation failures injected since the process started.
long InjectedFailures();
// Whether malloc and friends are replaced in this build (false under a sanitizer).
bool ReplacesMalloc();

}  // namespace oom
