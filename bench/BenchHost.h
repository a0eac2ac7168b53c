// The reference host with its files in memory, its record handed to the add-on's code in this
// process: the caches and the page file system run as the loaded add-on runs them, with no disk
// and no dynamic loader in the way.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cache/PdfCache.h"
#include "refhost/Host.h"
#include "refhost/MemoryFiles.h"
#include "tobri/Host.h"

namespace bench {

// One at a time: the add-on keeps a single process-wide host record. Starts and leaves the
// caches empty.
class InMemoryHost {
 public:
  InMemoryHost() {
    PdfCache::Instance().Clear();
    tobri::addon::SetHostRecord(&host.Record());
  }
  ~InMemoryHost() {
    PdfCache::Instance().Clear();
    tobri::addon::SetHostRecord(nullptr);
  }
  InMemoryHost(const InMemoryHost&) = delete;
  InMemoryHost& operator=(const InMemoryHost&) = delete;

  void Put(const std::string& path, const std::vector<char>& pdf) {
    files.SetFile(path, std::string(pdf.begin(), pdf.end()), 1);
  }

  // The reference host records every service call for its tests. Over millions of iterations
  // that list would grow without end, so it is emptied now and then, off the clock.
  void ForgetCalls(benchmark::State& state) {
    if (++calls_ % 65536 != 0) return;
    state.PauseTiming();
    host.ClearCalls();
    state.ResumeTiming();
  }

  refhost::MemoryFiles files;
  refhost::Host host{files};

 private:
  uint64_t calls_ = 0;
};

}  // namespace bench
