// Writes the test fixtures' PDFs into the directory given, one file each, as seeds for
// fuzz_pdf_render (fuzz/make-seeds.sh runs it).
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/PdfFixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::vector<std::pair<const char*, std::vector<char>>> seeds = {
      {"one-page.pdf", fixtures::OnePage()},
      {"three-sizes.pdf", fixtures::ThreeSizes()},
      {"rotated-90.pdf", fixtures::Rotated90()},
      {"zero-width-crop-box.pdf", fixtures::ZeroWidthCropBox()},
      {"no-pages.pdf", fixtures::NoPages()},
      {"user-password.pdf", fixtures::UserPassword()},
      {"empty-user-password.pdf", fixtures::EmptyUserPassword()},
      {"numbered-3.pdf", fixtures::Numbered(3, 5)},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
