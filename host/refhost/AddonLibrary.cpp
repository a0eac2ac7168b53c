#include "refhost/AddonLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

#include "refhost/Host.h"

namespace refhost {
namespace {

std::string LoaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader error";
}

template <class F>
F Resolve(void* library, const char* name, const std::string& path) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    throw std::runtime_error(path + ": no entry point " + name + ": " + LoaderError());
  }
  return reinterpret_cast<F>(symbol);
}

}  // namespace

AddonLibrary::AddonLibrary(const std::string& path) : path_(path) {
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error(LoaderError());
  try {
    create_ = Resolve<CreateFn>(library_, "ADDON_Create", path_);
    typeVersion_ = Resolve<VersionFn>(library_, "ADDON_GetTypeVersion", path_);
    typeMinVersion_ = Resolve<VersionFn>(library_, "ADDON_GetTypeMinVersion", path_);
  } catch (...) {
    dlclose(library_);
    throw;
  }
}

AddonLibrary::~AddonLibrary() { dlclose(library_); }

int32_t AddonLibrary::Create(Host& host) const { return create_(&host.Record()); }

const char* AddonLibrary::GetTypeVersion(int32_t type) const { return typeVersion_(type); }

const char* AddonLibrary::GetTypeMinVersion(int32_t type) const { return typeMinVersion_(type); }

}  // namespace refhost
