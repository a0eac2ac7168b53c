// The pinned poppler keeps one output device per document, with its fonts, from one render to
// the next (patch 0013). What a page looks like must not depend on what the document rendered
// before it: each page below is rendered after others in the same document and compared with the
// same page rendered alone in a document of its own. The text uses a font embedded in the PDF (one
// of the device's stand-in fonts), so that the kept font engine has something to keep.

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/DiskFiles.h"
#include "fixtures/PdfFixtures.h"
#include "pdf/PdfPages.h"

namespace {

// Pages whose text is in Roboto, embedded as a TrueType font; `contents` are their content
// streams.
std::vector<char> WithEmbeddedFont(const std::vector<std::string>& contents) {
  const std::string font = fixtures::ReadFile(PDFPAGES_DEVICE_FONTS "/Roboto-Regular.ttf");
  if (font.empty()) throw std::runtime_error("no " PDFPAGES_DEVICE_FONTS "/Roboto-Regular.ttf");
  const size_t pageCount = contents.size();
  const std::string resources =
      "<< /Font << /F1 " + std::to_string(fixtures::ObjectNumber(pageCount, 0)) + " 0 R >> >>";
  std::vector<fixtures::Page> pages;
  for (const std::string& content : contents) {
    fixtures::Page page;
    page.content = content;
    page.resources = resources;
    pages.push_back(page);
  }
  return fixtures::MakePdf(
      pages,
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Roboto /FirstChar 32 /LastChar 126 "
       "/Encoding /WinAnsiEncoding /FontDescriptor " +
           std::to_string(fixtures::ObjectNumber(pageCount, 1)) + " 0 R >>",
       "<< /Type /FontDescriptor /FontName /Roboto /Flags 32 /FontBBox [-700 -300 1300 1100] "
       "/ItalicAngle 0 /Ascent 930 /Descent -240 /CapHeight 710 /StemV 80 /FontFile2 " +
           std::to_string(fixtures::ObjectNumber(pageCount, 2)) + " 0 R >>",
       fixtures::Stream("/Length1 " + std::to_string(font.size()), font)});
}

// Rendered pixels, compared whole and printed short.
struct Pixels {
  std::vector<char> bytes;
  bool operator==(const Pixels& other) const { return bytes == other.bytes; }
  bool operator!=(const Pixels& other) const { return !(*this == other); }
};

void PrintTo(const Pixels& pixels, std::ostream* out) {
  *out << pixels.bytes.size() << " bytes of pixels";
}

// A JPEG file, compared whole and printed short.
struct Jpeg {
  std::vector<uint8_t> bytes;
  bool operator==(const Jpeg& other) const { return bytes == other.bytes; }
};

void PrintTo(const Jpeg& jpeg, std::ostream* out) {
  *out << "a JPEG file of " << jpeg.bytes.size() << " bytes";
}

std::unique_ptr<CPdfPages> Load(const std::vector<char>& pdf) {
  std::string error;
  std::unique_ptr<CPdfPages> document = CPdfPages::Load(PdfBytes(pdf.begin(), pdf.end()), error);
  EXPECT_NE(document, nullptr) << error;
  return document;
}

Jpeg RenderAlone(const std::vector<char>& pdf, uint32_t page) {
  Jpeg jpeg;
  const std::unique_ptr<CPdfPages> document = Load(pdf);
  EXPECT_TRUE(document && document->RenderJpeg(page, 2560, jpeg.bytes));
  return jpeg;
}

TEST(KeptRendererTest, PagesAsIfEachWereRenderedAlone) {
  const std::vector<char> pdf = WithEmbeddedFont({
      // Text, then a page in another size of the same font.
      "BT /F1 11 Tf 72 700 Td (Sphinx of black quartz, judge my vow.) Tj ET",
      "BT /F1 30 Tf 72 600 Td (Pack my box with five dozen liquor jugs.) Tj ET",
      // Ends inside a text object whose text clips (mode 7): no ET, so the clip is never applied.
      "BT 7 Tr /F1 40 Tf 72 400 Td (Clip) Tj",
      // Text, then a blue page: nothing of the page before may clip it.
      "BT /F1 11 Tf 72 700 Td (How vexingly quick daft zebras jump!) Tj ET "
      "0 0 1 rg 0 0 612 792 re f",
      // Glyphs so large that their caches are more than the device keeps between renders.
      "BT /F1 700 Tf 20 200 Td (Wj) Tj ET",
      "BT /F1 11 Tf 72 700 Td (The five boxing wizards jump quickly.) Tj ET",
  });
  const std::unique_ptr<CPdfPages> document = Load(pdf);
  ASSERT_NE(document, nullptr);
  const uint32_t order[] = {0, 1, 2, 3, 4, 5, 3, 1, 0, 4, 2, 5};
  for (const uint32_t page : order) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    Jpeg jpeg;
    ASSERT_TRUE(document->RenderJpeg(page, 2560, jpeg.bytes));
    EXPECT_EQ(jpeg, RenderAlone(pdf, page));
  }
}

// Renderers of different settings on one document: each render as with a document of its own.
TEST(KeptRendererTest, ASettingChangedBetweenRendersTakesEffect) {
  const std::vector<char> pdf =
      WithEmbeddedFont({"BT /F1 24 Tf 72 700 Td (Jackdaws love my big sphinx of quartz.) Tj ET "
                        "1 0 0 rg 100 100 m 400 150 l 200 500 l f"});
  struct Settings {
    bool antialiasing, textAntialiasing;
    poppler::argb paper;
    poppler::image::format_enum format;
  };
  const Settings kSettings[] = {
      {true, true, 0xFFFFFFFF, poppler::image::format_argb32},
      {false, true, 0xFFFFFFFF, poppler::image::format_argb32},
      {true, false, 0xFFFFFFFF, poppler::image::format_argb32},
      {true, true, 0xFF2040A0, poppler::image::format_argb32},
      {true, true, 0xFFFFFFFF, poppler::image::format_rgb24},
      {true, true, 0xFFFFFFFF, poppler::image::format_argb32},
  };
  auto render = [](const poppler::document& document, const Settings& settings) {
    const std::unique_ptr<poppler::page> page(document.create_page(0));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, settings.antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, settings.textAntialiasing);
    renderer.set_paper_color(settings.paper);
    renderer.set_image_format(settings.format);
    const poppler::image image = renderer.render_page(page.get(), 100.0, 100.0);
    return Pixels{std::vector<char>(
        image.const_data(),
        image.const_data() + static_cast<size_t>(image.bytes_per_row()) * image.height())};
  };
  auto load = [&pdf] {
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  };
  const std::unique_ptr<poppler::document> shared = load();
  ASSERT_NE(shared, nullptr);
  std::vector<Pixels> seen;
  for (const Settings& settings : kSettings) {
    SCOPED_TRACE(seen.size());
    const Pixels image = render(*shared, settings);
    EXPECT_EQ(image, render(*load(), settings));
    seen.push_back(image);
  }
  EXPECT_NE(seen[0], seen[1]) << "each setting changes the image, so the checks mean something";
  EXPECT_NE(seen[0], seen[2]);
  EXPECT_NE(seen[0], seen[3]);
  EXPECT_EQ(seen[0], seen[5]);
}

}  // namespace
