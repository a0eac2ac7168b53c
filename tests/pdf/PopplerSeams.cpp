#include "PopplerSeams.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace seams {
namespace {

std::mutex eventsMutex;
std::vector<Event> events;
std::atomic<int> loadsToFail{0};
std::atomic<long long> createPageDelayMicros{0};

void Record(Call call, bool enter, const void* object, double value) {
  const std::lock_guard<std::mutex> lock(eventsMutex);
  events.push_back(Event{call, enter, std::this_thread::get_id(), object, value});
}

void* Next(const char* symbol) {
  void* address = dlsym(RTLD_NEXT, symbol);
  if (address == nullptr) {
    std::fprintf(stderr, "PopplerSeams: %s not found: %s\n", symbol, dlerror());
    std::abort();
  }
  return address;
}

// A pointer to a non-virtual member function of the Itanium and ARM C++ ABIs: the function's
// address and a zero `this` adjustment.
template <typename MemberFunction>
MemberFunction NextMember(const char* symbol) {
  struct {
    void* address;
    std::ptrdiff_t adjustment;
  } raw{Next(symbol), 0};
  static_assert(sizeof(MemberFunction) == sizeof raw, "unexpected member pointer layout");
  MemberFunction function;
  std::memcpy(&function, &raw, sizeof function);
  return function;
}

}  // namespace

std::vector<Event> Events() {
  const std::lock_guard<std::mutex> lock(eventsMutex);
  return events;
}

void Clear() {
  const std::lock_guard<std::mutex> lock(eventsMutex);
  events.clear();
}

void FailNextLoads(int count) {
  loadsToFail = count;
}

void SetCreatePageDelay(std::chrono::microseconds delay) {
  createPageDelayMicros = delay.count();
}

}  // namespace seams

poppler::document* poppler::document::load_from_raw_data(const char* file_data,
                                                         int file_data_length,
                                                         const std::string& owner_password,
                                                         const std::string& user_password) {
  using Function = poppler::document* (*)(const char*, int, const std::string&, const std::string&);
  static const auto next = reinterpret_cast<Function>(seams::Next(
      "_ZN7poppler8document18load_from_raw_dataEPKciRKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEESA_"));
  seams::Record(seams::Call::Load, true, file_data, file_data_length);
  poppler::document* document = nullptr;
  if (seams::loadsToFail.fetch_sub(1) <= 0) {
    seams::loadsToFail.fetch_add(1);
    document = next(file_data, file_data_length, owner_password, user_password);
  }
  seams::Record(seams::Call::Load, false, document, file_data_length);
  return document;
}

poppler::page* poppler::document::create_page(int index) const {
  using Function = poppler::page* (poppler::document::*)(int) const;
  static const auto next = seams::NextMember<Function>("_ZNK7poppler8document11create_pageEi");
  seams::Record(seams::Call::CreatePage, true, this, index);
  std::this_thread::sleep_for(std::chrono::microseconds(seams::createPageDelayMicros.load()));
  poppler::page* page = (this->*next)(index);
  seams::Record(seams::Call::CreatePage, false, this, index);
  return page;
}

poppler::image poppler::page_renderer::render_page(const poppler::page* p, double xres,
                                                   double yres, int x, int y, int w, int h,
                                                   poppler::rotation_enum rotate) const {
  using Function = poppler::image (poppler::page_renderer::*)(
      const poppler::page*, double, double, int, int, int, int, poppler::rotation_enum) const;
  static const auto next = seams::NextMember<Function>(
      "_ZNK7poppler13page_renderer11render_pageEPKNS_4pageEddiiiiNS_13rotation_enumE");
  seams::Record(seams::Call::RenderPage, true, p, xres);
  poppler::image image = (this->*next)(p, xres, yres, x, y, w, h, rotate);
  seams::Record(seams::Call::RenderPage, false, p, xres);
  return image;
}
