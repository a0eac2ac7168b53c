// The tool's host: serves and keeps nothing but the add-on's last log line, which a failure
// message may quote. Log lines are echoed to the real standard error as "[level] text".
#pragma once

#include <mutex>
#include <string>

#include "refhost/Host.h"

namespace cli {

class ToolHost : public refhost::Host {
 public:
  // The last line the add-on logged (cut to kLogLineSize - 1 bytes), or empty.
  std::string LastLogLine() const;

 protected:
  // Allocates nothing: the add-on logs its failures also when memory ran out. The echo goes
  // past the filter of standard error (WriteToStderr), never into the lines poppler writes.
  void Logged(int level, const char* text) noexcept override;

 private:
  mutable std::mutex mutex_;
  char lastLine_[kLogLineSize] = {};
};

}  // namespace cli
