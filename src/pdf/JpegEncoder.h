#pragma once

// Internal to the PDF page engine; reachable by its tests and benchmarks.

#include <cstdint>
#include <vector>

namespace poppler {
class image;
}

// Replaces the content of `out` with a baseline JFIF file of `image` (3 components, 4:2:0,
// quality 90, all tables written). `image` must be ARGB32; its own row stride is honoured.
// Returns true exactly when `out` then holds a non-empty file. On every failure, libjpeg's fatal
// errors included (an image too large for JPEG, memory exhausted while the output grows), the
// result is false, the compressor is destroyed, its output freed and `out` left as it was.
// std::bad_alloc from the row buffer, made before libjpeg is entered, propagates; `out` is then
// also unchanged. Thread-safe: keeps no state between calls.
bool EncodeJpeg(const poppler::image& image, std::vector<uint8_t>& out);

// Converts `width` ARGB32 pixels, native-endian 32-bit words, into `width` R, G, B byte triples;
// alpha is dropped.
void ArgbRowToRgb(const uint8_t* argbRow, uint8_t* rgbRow, uint32_t width);
