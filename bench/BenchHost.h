// The reference host with its files in memory, its record handed to the add-on's code in this
// process: the caches and the page file system run as the loaded add-on runs them, with no disk
// and no dynamic loader in the way.
#pragma once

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

  refhost::MemoryFiles files;
  // Records nothing: millions of iterations leave no trace.
  refhost::Host host{files};
};

}  // namespace bench
