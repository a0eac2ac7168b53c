#include "pdf/JpegEncoder.h"

#include <poppler-image.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>

#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr int kQuality = 90;

// The first output buffer; it doubles whenever libjpeg fills it.
constexpr size_t kInitialOutputSize = 64 * 1024;

struct Destination {
  jpeg_destination_mgr manager;
  std::vector<uint8_t>* buffer;  // owned by EncodeJpeg
};

// Owns one libjpeg compressor together with its error manager and destination. The structures
// start zeroed, on which jpeg_destroy_compress is harmless, so the owner may be destroyed whether
// or not the compressor was ever created, and at whatever point a fatal error stopped it.
struct Compressor {
  jpeg_error_mgr errorManager{};
  std::jmp_buf jump{};
  Destination destination{};
  jpeg_compress_struct cinfo{};

  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
};

Compressor& Owner(j_common_ptr cinfo) {
  return *static_cast<Compressor*>(cinfo->client_data);
}

Compressor& Owner(j_compress_ptr cinfo) {
  return *static_cast<Compressor*>(cinfo->client_data);
}

// Replaces libjpeg's exit(): back to the setjmp in Compress.
[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  std::longjmp(Owner(cinfo).jump, 1);
}

// The engine writes nothing to stderr; the host owns it.
void DiscardMessage(j_common_ptr) {}

// Grows the buffer to `newSize`, keeping the bytes written so far, and hands libjpeg the new room.
// Exceptions end here: none may travel through libjpeg's C frames.
bool Enlarge(Destination& destination, size_t newSize) noexcept {
  std::vector<uint8_t>& buffer = *destination.buffer;
  const size_t used = buffer.size();
  try {
    buffer.resize(newSize);
  } catch (const std::exception&) {
    return false;
  }
  destination.manager.next_output_byte = buffer.data() + used;
  destination.manager.free_in_buffer = newSize - used;
  return true;
}

void InitDestination(j_compress_ptr cinfo) {
  if (!Enlarge(Owner(cinfo).destination, kInitialOutputSize)) {
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  }
}

// libjpeg calls this when the whole buffer is full, whatever free_in_buffer says.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  Destination& destination = Owner(cinfo).destination;
  if (!Enlarge(destination, destination.buffer->size() * 2)) {
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  }
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  Destination& destination = Owner(cinfo).destination;
  destination.buffer->resize(destination.buffer->size() - destination.manager.free_in_buffer);
}

struct Bitmap {
  const uint8_t* pixels;
  size_t stride;
  JDIMENSION width;
  JDIMENSION height;
};

// Every libjpeg call happens here. A fatal error longjmps back to the setjmp below, so this frame
// holds only trivially destructible locals; everything with a destructor lives in the caller.
bool Compress(Compressor& compressor, const Bitmap& bitmap, uint8_t* row) {
  jpeg_compress_struct* const cinfo = &compressor.cinfo;
  if (setjmp(compressor.jump) != 0) {
    return false;
  }
  jpeg_create_compress(cinfo);
  cinfo->dest = &compressor.destination.manager;

  cinfo->image_width = bitmap.width;
  cinfo->image_height = bitmap.height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, kQuality, TRUE);
  jpeg_start_compress(cinfo, TRUE);

  JSAMPROW rows[1] = {row};
  for (JDIMENSION y = 0; y < bitmap.height; ++y) {
    ArgbRowToRgb(bitmap.pixels + y * bitmap.stride, row, bitmap.width);
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

void ArgbRowToRgb(const uint8_t* argbRow, uint8_t* rgbRow, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t pixel;
    std::memcpy(&pixel, argbRow + 4 * size_t{x}, sizeof pixel);
    rgbRow[3 * size_t{x}] = static_cast<uint8_t>(pixel >> 16);
    rgbRow[3 * size_t{x} + 1] = static_cast<uint8_t>(pixel >> 8);
    rgbRow[3 * size_t{x} + 2] = static_cast<uint8_t>(pixel);
  }
}

bool EncodeJpeg(const poppler::image& image, std::vector<uint8_t>& out) {
  if (image.format() != poppler::image::format_argb32 || image.width() <= 0 ||
      image.height() <= 0) {
    return false;
  }
  const Bitmap bitmap{reinterpret_cast<const uint8_t*>(image.const_data()),
                      static_cast<size_t>(image.bytes_per_row()),
                      static_cast<JDIMENSION>(image.width()),
                      static_cast<JDIMENSION>(image.height())};
  std::vector<uint8_t> row(bitmap.width * size_t{3});
  std::vector<uint8_t> jpeg;

  Compressor compressor;
  compressor.cinfo.err = jpeg_std_error(&compressor.errorManager);
  compressor.errorManager.error_exit = JumpBack;
  compressor.errorManager.output_message = DiscardMessage;
  compressor.cinfo.client_data = &compressor;
  compressor.destination.manager.init_destination = InitDestination;
  compressor.destination.manager.empty_output_buffer = EmptyOutputBuffer;
  compressor.destination.manager.term_destination = TermDestination;
  compressor.destination.buffer = &jpeg;

  if (!Compress(compressor, bitmap, row.data()) || jpeg.empty()) {
    return false;
  }
  out.swap(jpeg);
  return true;
}
