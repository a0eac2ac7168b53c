// pdfpages: see Tool.h, or run `pdfpages --help`.
#include <unistd.h>

#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "pdfpages/Tool.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Rendering a page allocates and frees some 40 MB. With glibc's defaults that memory goes
  // back to the kernel after every page and is faulted in again for the next one (about
  // 11,000 page faults a page), which made a one-thread extract three times slower. This host
  // keeps freed memory for reuse instead: blocks under 32 MB come from the heap, and up to
  // 256 MB of free heap stays mapped.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // With one arena per thread, each reading thread would keep its own ~45 MB of freed bitmaps:
  // a two-thread extract peaked at 120-160 MB instead of about 90, and faulted in more pages.
  // The threads spend their time inside poppler and libjpeg, not in malloc, so sharing one
  // arena costs them nothing measurable.
  mallopt(M_ARENA_MAX, 1);
#endif
  return cli::RunTool(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
