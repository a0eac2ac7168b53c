// pdf_identity_reference DOCUMENT
//
// The reference rendering for the identity test: every page of the identity document named
// DOCUMENT (IdentityCorpus.h) rendered by the engine linked against poppler without the speed
// patches, in each order, written to standard output as IdentityCorpus.h describes. Exit status 0
// when it was all written, 1 when not, 2 for a name that is not a document's.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "IdentityCorpus.h"
#include "pdf/PdfPages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DOCUMENT\n", argv[0]);
    return 2;
  }
  for (const identity::Document& document : identity::Documents()) {
    if (document.name != argv[1]) continue;
    const std::string bytes = document.bytes();
    bool written = true;
    for (const identity::Order order : identity::kOrders) {
      std::string error;
      const std::unique_ptr<CPdfPages> pdf =
          CPdfPages::Load(PdfBytes(bytes.begin(), bytes.end()), error);
      const std::string load = pdf ? "pages " + std::to_string(pdf->PageCount()) : error;
      written = written && identity::WriteRecord(stdout, load.data(), load.size());
      if (!pdf) continue;
      for (const uint32_t page : identity::PagesInOrder(pdf->PageCount(), order)) {
        std::vector<uint8_t> jpeg;  // left empty when the page does not render
        pdf->RenderJpeg(page, 2560, jpeg);
        written = written && identity::WriteRecord(stdout, jpeg.data(), jpeg.size());
      }
    }
    written = std::fflush(stdout) == 0 && written;
    return written ? 0 : 1;
  }
  std::fprintf(stderr, "%s: no document named %s\n", argv[0], argv[1]);
  return 2;
}
