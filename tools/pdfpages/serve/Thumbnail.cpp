#include "pdfpages/serve/Thumbnail.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

// libjpeg's headers need FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace cli {
namespace {

// libjpeg's default error_exit ends the process; this one jumps back to the frame that set
// `jump` instead. Its fields stay valid while the decompressor or compressor lives.
struct ErrorJump {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorJump*>(info->err);
  std::longjmp(error->jump, 1);
}

void Silent(j_common_ptr /*info*/) {}

struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorJump error;
  Decompressor() {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpBack;
    error.manager.output_message = Silent;
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// A destination that grows a buffer this side owns, so a failure leaves nothing freed twice.
struct Destination {
  jpeg_destination_mgr manager{};
  std::vector<unsigned char> bytes;
};

void InitDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<Destination*>(info->dest);
  destination->bytes.resize(16384);
  destination->manager.next_output_byte = destination->bytes.data();
  destination->manager.free_in_buffer = destination->bytes.size();
}

boolean GrowDestination(j_compress_ptr info) noexcept {
  auto* destination = reinterpret_cast<Destination*>(info->dest);
  const size_t used = destination->bytes.size();
  try {
    destination->bytes.resize(used * 2);
  } catch (const std::bad_alloc&) {
    ERREXIT(info, JERR_OUT_OF_MEMORY);
  }
  destination->manager.next_output_byte = destination->bytes.data() + used;
  destination->manager.free_in_buffer = destination->bytes.size() - used;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<Destination*>(info->dest);
  destination->bytes.resize(destination->bytes.size() - destination->manager.free_in_buffer);
}

struct Compressor {
  jpeg_compress_struct info{};
  ErrorJump error;
  Destination destination;
  Compressor() {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpBack;
    error.manager.output_message = Silent;
  }
  ~Compressor() { jpeg_destroy_compress(&info); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

// The frames that call setjmp hold only trivially destructible locals: a longjmp out of libjpeg
// skips no destructor. Each answers false on a libjpeg error.

bool ReadHeader(Decompressor& d, const std::string& jpeg) {
  if (setjmp(d.error.jump) != 0) return false;
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
  const JDIMENSION longer =
      d.info.image_width > d.info.image_height ? d.info.image_width : d.info.image_height;
  // The largest M/8 whose result fits; the decoder then skips most of the work.
  unsigned scale = 8;
  while (scale > 1 && (static_cast<unsigned long long>(longer) * scale + 7) / 8 > kThumbnailSide) {
    --scale;
  }
  d.info.scale_num = scale;
  d.info.scale_denom = 8;
  d.info.out_color_space = JCS_RGB;
  d.info.dct_method = JDCT_ISLOW;
  jpeg_calc_output_dimensions(&d.info);
  return d.info.output_components == 3;
}

bool Decode(Decompressor& d, unsigned char* pixels) {
  if (setjmp(d.error.jump) != 0) return false;
  jpeg_start_decompress(&d.info);
  const size_t stride = static_cast<size_t>(d.info.output_width) * 3;
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = pixels + d.info.output_scanline * stride;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

bool Encode(Compressor& c, const unsigned char* pixels, JDIMENSION width, JDIMENSION height) {
  if (setjmp(c.error.jump) != 0) return false;
  jpeg_create_compress(&c.info);
  c.destination.manager.init_destination = InitDestination;
  c.destination.manager.empty_output_buffer = GrowDestination;
  c.destination.manager.term_destination = TermDestination;
  c.info.dest = &c.destination.manager;
  c.info.image_width = width;
  c.info.image_height = height;
  c.info.input_components = 3;
  c.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, 80, TRUE);
  jpeg_start_compress(&c.info, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (c.info.next_scanline < height) {
    JSAMPROW row = const_cast<unsigned char*>(pixels + c.info.next_scanline * stride);
    jpeg_write_scanlines(&c.info, &row, 1);
  }
  jpeg_finish_compress(&c.info);
  return true;
}

}  // namespace

std::string MakeThumbnail(const std::string& jpeg) {
  Decompressor decompressor;
  if (!ReadHeader(decompressor, jpeg)) return "";
  const JDIMENSION width = decompressor.info.output_width;
  const JDIMENSION height = decompressor.info.output_height;
  if (width == 0 || height == 0 || width > 4 * kThumbnailSide || height > 4 * kThumbnailSide) {
    return "";
  }
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  if (!Decode(decompressor, pixels.data())) return "";
  Compressor compressor;
  if (!Encode(compressor, pixels.data(), width, height)) return "";
  const std::vector<unsigned char>& bytes = compressor.destination.bytes;
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace cli
