#include "refhost/RecordingHost.h"

#include <utility>

namespace refhost {

std::vector<LogLine> RecordingHost::LogLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void RecordingHost::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

std::vector<HostCall> RecordingHost::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

size_t RecordingHost::CountCalls(Service service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const HostCall& call : calls_) n += call.service == service ? 1 : 0;
  return n;
}

size_t RecordingHost::CountCalls(Service service, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const HostCall& call : calls_) n += call.service == service && call.path == path ? 1 : 0;
  return n;
}

void RecordingHost::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

void RecordingHost::SetObserver(Observer observer) {
  auto shared = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(shared);
}

void RecordingHost::Entered(Service service, const char* path, void* file) {
  std::shared_ptr<const Observer> observer;
  HostCall call{service, path != nullptr ? path : ""};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file != nullptr) {
      const auto known = handlePaths_.find(file);
      if (known != handlePaths_.end()) call.path = known->second;
      if (service == Service::kCloseFile) handlePaths_.erase(file);
    }
    calls_.push_back(call);
    observer = observer_;
  }
  if (observer) (*observer)(call);
}

void RecordingHost::Opened(const char* path, void* file) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlePaths_[file] = path;
}

void RecordingHost::Logged(int level, const char* text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(LogLine{level, text});
  }
  Host::Logged(level, text);
}

}  // namespace refhost
