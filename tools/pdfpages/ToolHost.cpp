#include "pdfpages/ToolHost.h"

namespace cli {

std::string ToolHost::LastLogLine() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastLine_;
}

void ToolHost::Logged(int level, const char* text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastLine_ = text;
  }
  refhost::Host::Logged(level, text);
}

}  // namespace cli
