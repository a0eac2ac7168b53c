// The image that poppler::page_renderer returns owns its pixels: the engine encodes it outside
// the document's lock while the next page of the same document renders. The pinned poppler hands
// the image the renderer's own bitmap instead of a copy and keeps the output device with the
// document between renders; neither may leave the image sharing memory with what renders next.

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <memory>
#include <vector>

#include "fixtures/PdfFixtures.h"

namespace {

poppler::image Render(const poppler::document& document, int index) {
  const std::unique_ptr<poppler::page> page(document.create_page(index));
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_paper_color(0xFFFFFFFF);
  return renderer.render_page(page.get(), 36.0, 36.0);
}

std::vector<char> Pixels(const poppler::image& image) {
  const char* data = image.const_data();
  return std::vector<char>(data,
                           data + static_cast<size_t>(image.bytes_per_row()) * image.height());
}

TEST(RenderedImageTest, KeepsItsPixelsThroughLaterRendersAndTheDocumentsEnd) {
  const std::vector<char> pdf = fixtures::Numbered(3);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  ASSERT_NE(document, nullptr);

  const poppler::image first = Render(*document, 0);
  ASSERT_TRUE(first.is_valid());
  const std::vector<char> firstPixels = Pixels(first);
  const poppler::image second = Render(*document, 1);
  const poppler::image third = Render(*document, 2);
  ASSERT_TRUE(second.is_valid());
  ASSERT_TRUE(third.is_valid());
  EXPECT_NE(Pixels(second), firstPixels) << "the pages differ, so the check below means something";
  EXPECT_NE(first.const_data(), second.const_data());
  EXPECT_NE(second.const_data(), third.const_data());
  EXPECT_EQ(Pixels(first), firstPixels) << "rendering later pages changed an earlier image";

  const std::vector<char> thirdPixels = Pixels(third);
  document.reset();
  EXPECT_EQ(Pixels(first), firstPixels) << "the document's end changed an image it rendered";
  EXPECT_EQ(Pixels(third), thirdPixels);
}

}  // namespace
