// The tool's host: serves and keeps nothing but the add-on's last log line, which a failure
// message may quote. Log lines are echoed to stderr as "[level] text".
#pragma once

#include <mutex>
#include <string>

#include "refhost/Host.h"

namespace cli {

class ToolHost : public refhost::Host {
 public:
  ToolHost() { SetEchoLog(true); }

  // The last line the add-on logged, or empty.
  std::string LastLogLine() const;

 protected:
  void Logged(int level, const char* text) override;

 private:
  mutable std::mutex mutex_;
  std::string lastLine_;
};

}  // namespace cli
