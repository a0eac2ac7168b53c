#include "cache/CacheAccess.h"
#include "pdf/PdfPages.h"

bool RenderPageImage(const CPdfPages& document, uint32_t page, std::vector<uint8_t>& out) {
  return document.RenderJpeg(page, kRenderSize, out);
}
