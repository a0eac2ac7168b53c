// CPdfPages::Load on arbitrary bytes, then RenderJpeg of the first and the last page at a small
// size. A loaded document has at least one page; a render that succeeds gives a complete JPEG
// file whose longer side is the size asked for; one that fails leaves its output alone; requests
// out of range fail.

#include <fuzzer/FuzzedDataProvider.h>
#include <poppler-global.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/JpegFixtures.h"
#include "pdf/PdfPages.h"

namespace {

constexpr uint32_t kSize = 48;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "contract broken: %s\n", what);
  std::abort();
}

void Quiet(const std::string&, void*) {}

void ExpectRendered(const CPdfPages& document, uint32_t page) {
  const std::vector<uint8_t> untouched = {1, 2, 3};
  std::vector<uint8_t> out = untouched;
  if (!document.RenderJpeg(page, kSize, out)) {
    if (out != untouched) Fail("a failed render changed its output");
    return;
  }
  if (out.size() < 4 || out[0] != 0xFF || out[1] != 0xD8 || out[out.size() - 2] != 0xFF || out.back() != 0xD9) {
    Fail("not a complete JPEG file");
  }
  fixtures::RgbImage image;
  if (!fixtures::DecodeJpeg(out, image)) Fail("the JPEG file does not decode");
  if (static_cast<uint32_t>(std::max(image.width, image.height)) != kSize) Fail("the longer side is not the size asked for");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The harness, not the add-on, silences poppler's messages about broken files.
  poppler::set_debug_error_function(&Quiet, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::unique_ptr<CPdfPages> document = CPdfPages::Load(std::vector<char>(data, data + size), error);
  if (!document) {
    if (error != "not a readable PDF" && error != "password protected" && error != "no pages") Fail("unknown error text");
    return 0;
  }
  if (!error.empty()) Fail("a successful load wrote the error text");
  const int32_t pages = document->PageCount();
  if (pages < 1) Fail("a loaded document without pages");

  ExpectRendered(*document, 0);
  if (pages > 1) ExpectRendered(*document, static_cast<uint32_t>(pages - 1));
  std::vector<uint8_t> out;
  if (document->RenderJpeg(static_cast<uint32_t>(pages), kSize, out) || !out.empty()) Fail("rendered a page past the last");
  if (document->RenderJpeg(0, 0, out) || !out.empty()) Fail("rendered at size 0");
  return 0;
}
