// Pages read the way a picture viewer pages through a folder, for hosts that measure.
#pragma once

#include <string>

#include "refhost/Instance.h"

namespace refhost {

// The entry name of page `page` (1-based): "0001.jpg", "0002.jpg", ...
std::string PageEntry(unsigned page);

// Opens, reads to the end and closes `count` pages of the PDF at `pdfPath`, starting at page
// `first` (1-based) and wrapping round after `pageCount`, with `threads` threads taking the
// next page as they finish one. Each thread reads into one buffer of its own, so that the host
// allocates nothing per page. False when a page does not open or reads empty.
bool ReadPages(Instance& instance, const std::string& pdfPath, unsigned pageCount, unsigned first,
               unsigned count, unsigned threads);

}  // namespace refhost
