// pdfpages_sample OUT.pdf [PAGES]
//
// Writes a sample PDF of PAGES (default 12) US Letter pages that look like printed text, for
// trying the pdfpages tool on a fresh clone. Exit status 0 written, 1 usage, 2 not written.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fixtures/PdfFixtures.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT.pdf [PAGES]\n", argv[0]);
    return 1;
  }
  long pages = 12;
  if (argc == 3) {
    char* end = nullptr;
    pages = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || pages < 1 || pages > 9999) {
      std::fprintf(stderr, "%s: PAGES must be a number from 1 to 9999\n", argv[0]);
      return 1;
    }
  }
  const std::vector<char> pdf = fixtures::LetterPages(static_cast<int>(pages));
  std::FILE* file = std::fopen(argv[1], "wb");
  const bool written =
      file != nullptr && std::fwrite(pdf.data(), 1, pdf.size(), file) == pdf.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 2;
  }
  std::printf("%s: %ld pages, %zu bytes\n", argv[1], pages, pdf.size());
  return 0;
}
