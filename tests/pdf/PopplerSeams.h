#pragma once

// Seams on the poppler calls the engine makes. A test binary that links PopplerSeams.cpp with the
// linker options of pdfpages_poppler_seams (tests/pdf/CMakeLists.txt) has the engine's calls of
// poppler::document::load_from_raw_data, poppler::document::create_page(int) and
// poppler::page_renderer::render_page wrapped at link time (--wrap): each records an event and
// forwards to poppler's own definition, so behaviour is unchanged unless a test asks otherwise.
// Link-time wrapping reaches the engine's calls whether poppler is a shared library or linked in
// statically, as in the builds that carry their dependencies inside.

#include <chrono>
#include <thread>
#include <vector>

namespace seams {

enum class Call { Load, CreatePage, RenderPage };

struct Event {
  Call call;
  bool enter;  // false: the call has returned
  std::thread::id thread;
  const void* object;  // Load: the data address; CreatePage: the document; RenderPage: the page
  double value;        // Load: the length; CreatePage: the index; RenderPage: the x resolution
};

// Every call seen since the last Clear(), in the order they happened, from all threads.
std::vector<Event> Events();
void Clear();

// The next `count` calls of load_from_raw_data return null without reaching poppler.
void FailNextLoads(int count);
// The next `count` calls of load_from_raw_data throw std::bad_alloc, as poppler does when memory
// runs out.
void ThrowNextLoads(int count);

// Time spent inside every create_page call, so that calls that are not serialised would overlap.
void SetCreatePageDelay(std::chrono::microseconds delay);

}  // namespace seams
