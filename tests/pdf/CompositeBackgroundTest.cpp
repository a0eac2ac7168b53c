// Splash's last step of every page, compositing the bitmap over the paper colour, as the pinned
// poppler does it for ARGB32 images (XBGR8, eight pixels at a time: patch 0010), against the
// per-pixel loop that it replaced, on bitmaps of random runs of alpha 0, 255 and in between, of
// every width around the groups of eight, top-down and bottom-up: every byte of the bitmap and of
// its alpha plane must come out the same. Built where poppler is built from the pinned sources.

#include <gtest/gtest.h>
#include <splash/Splash.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Planes {
  std::vector<uint8_t> rows;   // width * 4 bytes a row, top row first
  std::vector<uint8_t> alpha;  // width bytes a row
};

Planes Read(SplashBitmap& bitmap) {
  const int width = bitmap.getWidth();
  Planes planes;
  for (int y = 0; y < bitmap.getHeight(); ++y) {
    const uint8_t* row = bitmap.getDataPtr() + static_cast<ptrdiff_t>(y) * bitmap.getRowSize();
    planes.rows.insert(planes.rows.end(), row, row + 4 * width);
  }
  const uint8_t* alpha = bitmap.getAlphaPtr();
  planes.alpha.assign(alpha, alpha + static_cast<size_t>(width) * bitmap.getHeight());
  return planes;
}

unsigned char Div255(int x) { return static_cast<unsigned char>((x + (x >> 8) + 0x80) >> 8); }

// poppler 22.12's Splash::compositeBackground for splashModeXBGR8, as it stood.
void CompositePixelByPixel(Planes& planes, const uint8_t color[3]) {
  uint8_t* p = planes.rows.data();
  for (uint8_t& alpha : planes.alpha) {
    if (alpha == 0) {
      p[0] = color[0];
      p[1] = color[1];
      p[2] = color[2];
    } else if (alpha != 255) {
      const int alpha1 = 255 - alpha;
      for (int c = 0; c < 3; ++c) p[c] = Div255(alpha1 * color[c] + alpha * p[c]);
    }
    p[3] = 255;
    p += 4;
  }
  std::fill(planes.alpha.begin(), planes.alpha.end(), 255);
}

// Runs of random length (mostly short, so that they start and end anywhere in a group of eight),
// each of alpha 0, 255 or one value in between, or of random values; random colour and pad bytes.
void Fill(SplashBitmap& bitmap, std::mt19937& random) {
  const int width = bitmap.getWidth(), height = bitmap.getHeight();
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 9), length(1, 40);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.getDataPtr() + static_cast<ptrdiff_t>(y) * bitmap.getRowSize();
    for (int i = 0; i < 4 * width; ++i) row[i] = static_cast<uint8_t>(byte(random));
  }
  uint8_t* alpha = bitmap.getAlphaPtr();
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count;) {
    const int k = kind(random);
    const int value = k < 4 ? 0 : k < 8 ? 255 : byte(random);
    for (int n = length(random); n > 0 && i < count; --n, ++i) {
      alpha[i] = static_cast<uint8_t>(k == 9 ? byte(random) : value);
    }
  }
}

struct Shape {
  int width, height;
  bool topDown;
};

// Widths on both sides of one and two groups of eight, a page-wide row, and bottom-up bitmaps,
// whose rows lie at negative offsets.
const Shape kShapes[] = {{1, 3, true},  {7, 5, true},    {8, 5, true},   {9, 5, true},
                         {15, 4, true}, {16, 4, true},   {17, 4, true},  {23, 3, true},
                         {64, 3, true}, {1978, 6, true}, {13, 4, false}, {1810, 3, false}};

class CompositeBackgroundTest : public ::testing::TestWithParam<Shape> {};

TEST_P(CompositeBackgroundTest, EveryByteAsThePerPixelLoop) {
  const Shape shape = GetParam();
  std::mt19937 random(static_cast<uint32_t>(shape.width * 131 + shape.height));
  // White paper, as the add-on asks for, and a colour whose channels differ.
  const uint8_t papers[][3] = {{0xFF, 0xFF, 0xFF}, {0x12, 0x9A, 0xE5}};
  for (const auto& paper : papers) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("paper " + std::to_string(paper[1]) + ", round " + std::to_string(round));
      SplashBitmap bitmap(shape.width, shape.height, 4, splashModeXBGR8, true, shape.topDown);
      ASSERT_NE(bitmap.getDataPtr(), nullptr);
      ASSERT_NE(bitmap.getAlphaPtr(), nullptr);
      Fill(bitmap, random);
      Planes expected = Read(bitmap);
      CompositePixelByPixel(expected, paper);

      Splash splash(&bitmap, false, static_cast<SplashScreenParams*>(nullptr));
      SplashColor color = {paper[0], paper[1], paper[2], 0};
      splash.compositeBackground(color);
      const Planes actual = Read(bitmap);
      ASSERT_EQ(actual.rows, expected.rows);
      ASSERT_EQ(actual.alpha, expected.alpha);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CompositeBackgroundTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& shape) {
                           return std::to_string(shape.param.width) + "x" +
                                  std::to_string(shape.param.height) +
                                  (shape.param.topDown ? "" : "_bottom_up");
                         });

}  // namespace
