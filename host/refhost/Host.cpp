#include "refhost/Host.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "refhost/Instance.h"
#include "refhost/LocalFiles.h"

namespace refhost {

const char* ServiceName(Service service) noexcept {
  switch (service) {
    case Service::kLog: return "log";
    case Service::kStatFile: return "stat_file";
    case Service::kOpenFile: return "open_file";
    case Service::kReadFile: return "read_file";
    case Service::kGetFileLength: return "get_file_length";
    case Service::kCloseFile: return "close_file";
  }
  return "?";
}

// The services as the add-on sees them: C functions taking the host handle first.
struct HostServiceCalls {
  static Host& Of(void* host) { return *static_cast<Host*>(host); }
  static std::string Text(const char* text) { return text != nullptr ? text : ""; }

  static void Log(void* host, int level, const char* text) {
    Host& self = Of(host);
    self.Enter(Service::kLog, "");
    self.AddLogLine(level, text);
  }

  static bool StatFile(void* host, const char* path, STAT_STRUCTURE* status) {
    Host& self = Of(host);
    self.Enter(Service::kStatFile, Text(path));
    if (path == nullptr) return false;
    return self.files_.Stat(path, status);
  }

  static void* OpenFile(void* host, const char* path, uint32_t flags) {
    Host& self = Of(host);
    self.Enter(Service::kOpenFile, Text(path));
    if (path == nullptr) return nullptr;
    void* file = self.files_.Open(path, flags);
    if (file != nullptr) self.RememberHandle(file, path);
    return file;
  }

  static int32_t ReadFile(void* host, void* file, void* buffer, uint32_t size) {
    Host& self = Of(host);
    self.Enter(Service::kReadFile, self.PathOfHandle(file));
    return self.files_.Read(file, buffer, size);
  }

  static int64_t GetFileLength(void* host, void* file) {
    Host& self = Of(host);
    self.Enter(Service::kGetFileLength, self.PathOfHandle(file));
    return self.files_.Length(file);
  }

  static void CloseFile(void* host, void* file) {
    Host& self = Of(host);
    self.Enter(Service::kCloseFile, self.PathOfHandle(file));
    self.ForgetHandle(file);
    self.files_.Close(file);
  }
};

Host::Host() : ownedFiles_(std::make_unique<LocalFiles>()), files_(*ownedFiles_) { Init(); }

Host::Host(FileBackend& files) : files_(files) { Init(); }

Host::~Host() = default;

void Host::Init() {
  services_.host_handle = this;
  services_.log = &HostServiceCalls::Log;
  services_.file_services = &fileServices_;
  fileServices_.stat_file = &HostServiceCalls::StatFile;
  fileServices_.open_file = &HostServiceCalls::OpenFile;
  fileServices_.read_file = &HostServiceCalls::ReadFile;
  fileServices_.get_file_length = &HostServiceCalls::GetFileLength;
  fileServices_.close_file = &HostServiceCalls::CloseFile;
  record_.services = &services_;
  record_.addon_callbacks = &addonCallbacks_;
}

std::vector<LogLine> Host::LogLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void Host::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

void Host::SetEchoLog(bool echo) {
  std::lock_guard<std::mutex> lock(mutex_);
  echoLog_ = echo;
}

std::vector<HostCall> Host::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

size_t Host::CountCalls(Service service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const HostCall& call : calls_) n += call.service == service ? 1 : 0;
  return n;
}

size_t Host::CountCalls(Service service, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const HostCall& call : calls_) n += call.service == service && call.path == path ? 1 : 0;
  return n;
}

void Host::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

void Host::SetObserver(Observer observer) {
  auto shared = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(shared);
}

void Host::Enter(Service service, std::string path) {
  std::shared_ptr<const Observer> observer;
  HostCall call{service, std::move(path)};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    observer = observer_;
  }
  if (observer) (*observer)(call);
}

std::string Host::PathOfHandle(void* file) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handlePaths_.find(file);
  return it != handlePaths_.end() ? it->second : std::string();
}

void Host::RememberHandle(void* file, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlePaths_[file] = path;
}

void Host::ForgetHandle(void* file) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlePaths_.erase(file);
}

void Host::AddLogLine(int level, const char* text) {
  LogLine line{level, text != nullptr ? text : ""};
  bool echo = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
    echo = echoLog_;
  }
  if (echo) std::fprintf(stderr, "[%d] %s\n", line.level, line.text.c_str());
}

namespace {

template <class F>
F Needed(F callback, const char* name) {
  if (callback == nullptr) {
    throw std::logic_error(std::string("the add-on left AddonCallbacks.") + name + " null");
  }
  return callback;
}

}  // namespace

int32_t Host::CreateInstance(Instance& instance) {
  return Needed(addonCallbacks_.create_instance, "create_instance")(record_.addon,
                                                                     &instance.Record());
}

void Host::DestroyInstance(Instance& instance) {
  Needed(addonCallbacks_.destroy_instance, "destroy_instance")(record_.addon, &instance.Record());
}

int32_t Host::SetAddonSettingString(const char* name, const char* value) {
  return Needed(addonCallbacks_.set_setting_string, "set_setting_string")(record_.addon, name,
                                                                          value);
}

int32_t Host::SetAddonSettingBool(const char* name, bool value) {
  return Needed(addonCallbacks_.set_setting_bool, "set_setting_bool")(record_.addon, name,
                                                                      value);
}

int32_t Host::SetAddonSettingInt(const char* name, int32_t value) {
  return Needed(addonCallbacks_.set_setting_int, "set_setting_int")(record_.addon, name, value);
}

int32_t Host::SetAddonSettingFloat(const char* name, float value) {
  return Needed(addonCallbacks_.set_setting_float, "set_setting_float")(record_.addon, name,
                                                                        value);
}

void Host::DestroyAddon() {
  if (addonDestroyed_) return;
  auto destroy = Needed(addonCallbacks_.destroy, "destroy");
  addonDestroyed_ = true;
  destroy(record_.addon);
}

}  // namespace refhost
