#include "damaged/DamagedCorpus.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "damaged/DamagedPdfs.h"
#include "fixtures/PdfFixtures.h"

namespace damaged {
namespace {

std::string ReadDataFile(const std::string& name) {
  std::ifstream in(std::string(PDFPAGES_DAMAGED_DATA) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data " + name);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string AsString(const std::vector<char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = {
      {"numbered", [] { return AsString(fixtures::Numbered(3, 7)); }},
      {"cairo_text", [] { return ReadDataFile("text-cairo.pdf"); }},
      {"mupdf_linearized", [] { return ReadDataFile("text-linearized.pdf"); }},
      {"images", [] { return ReadDataFile("images.pdf"); }},
      {"images_linearized", [] { return ReadDataFile("images-linearized.pdf"); }},
  };
  return sources;
}

Variants TruncatedCopies(const std::string& pdf) {
  const size_t n = pdf.size();
  Variants variants;
  for (const size_t cut :
       {size_t{9}, size_t{100}, n / 4, n / 2, 3 * n / 4, n - 200, n - 20, n - 1}) {
    variants.emplace_back("cut at " + std::to_string(cut) + " of " + std::to_string(n),
                          Truncated(pdf, cut));
  }
  // Inside the largest stream (an image, where there is one): just after it starts, and halfway.
  size_t best = 0, bestLength = 0;
  for (size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 6)) {
    const size_t end = pdf.find("endstream", at + 6);
    if (end != std::string::npos && end - at > bestLength && pdf.compare(at - 3, 3, "end") != 0) {
      best = at;
      bestLength = end - at;
    }
  }
  if (bestLength > 0) {
    variants.emplace_back("cut 40 bytes into the largest stream", Truncated(pdf, best + 40));
    variants.emplace_back("cut halfway through the largest stream",
                          Truncated(pdf, best + bestLength / 2));
    // The second half of the stream's data missing, everything after it still there.
    variants.emplace_back("largest stream cut short, the rest kept",
                          pdf.substr(0, best + bestLength / 2) + pdf.substr(best + bestLength));
  }
  return variants;
}

Variants FlippedCopies(const std::string& pdf) {
  Variants variants;
  for (const int count : {1, 10, 100}) {
    for (const uint32_t seed : {1u, 2u}) {
      variants.emplace_back(std::to_string(count) + " bytes flipped, seed " + std::to_string(seed),
                            Flipped(pdf, count, seed));
    }
  }
  return variants;
}

Variants BlankedCopies(const std::string& pdf) {
  return {
      {"cross-reference table blanked", Blanked(pdf, "\nxref", "trailer")},
      {"trailer blanked", Blanked(pdf, "trailer", "startxref")},
      {"startxref blanked", Blanked(pdf, "startxref", "")},
      {"everything from the cross-reference table on blanked", Blanked(pdf, "\nxref", "")},
  };
}

namespace {

std::string Repeat(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kContent = Stream("", "0 0 1 rg 10 10 50 20 re f");

std::string PageObject(const std::string& mediaBox, const std::string& extra = "") {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
         "] /Resources << >> /Contents 4 0 R " + extra + " >>";
}

std::string WithPageCount(const std::string& count) {
  return WritePdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count " + count + " >>",
                   PageObject("0 0 400 50"), kContent});
}

std::string WithMediaBox(const std::string& box, const std::string& extra = "") {
  return WritePdf(
      {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", PageObject(box, extra), kContent});
}

// A zlib stream, written without zlib, that inflates to `run` spaces and then `tail`: one block
// of deflate's fixed codes, a space and then back-references of 258 bytes to it. A few kilobytes
// of PDF that make a reader produce megabytes.
std::string DeflatedRun(size_t run, const std::string& tail) {
  std::string out = "\x78\x01";  // zlib header: deflate, 32 KiB window, no dictionary
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int length) {  // least significant bit first
    bits |= value << count;
    count += length;
    while (count >= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  auto code = [&](uint32_t value, int length) {  // Huffman codes go most significant bit first
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    put(reversed, length);
  };
  auto literal = [&](unsigned char byte) { code(0x30 + byte, 8); };  // fixed codes of 0..143
  put(1, 1);                                                         // the last block
  put(1, 2);                                                         // fixed Huffman codes
  literal(' ');
  size_t written = 1;
  while (written + 258 <= run) {
    code(0xC5, 8);  // length 258 (symbol 285)
    code(0, 5);     // distance 1
    written += 258;
  }
  for (; written < run; ++written) literal(' ');
  for (const char c : tail) literal(static_cast<unsigned char>(c));
  code(0, 7);  // end of block
  if (count > 0) put(0, 8 - count);
  // Adler-32 of what it inflates to.
  uint32_t a = 1, b = 0;
  auto sum = [&](unsigned char byte) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  };
  for (size_t i = 0; i < run; ++i) sum(' ');
  for (const char c : tail) sum(static_cast<unsigned char>(c));
  const uint32_t adler = (b << 16) | a;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

// A page whose resources and content are given; objects from 5 on follow.
std::string PageUsing(const std::string& resources, const std::string& content,
                      const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {
      kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 50] /Resources " + resources +
          " /Contents 4 0 R >>",
      Stream("", content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return WritePdf(objects);
}

std::string DeepPageTree(int depth) {
  // Object 2 is the root of the page tree; nodes 5 .. depth+4 hang below it, the page (3) last.
  std::vector<std::string> objects = {kCatalog, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>", "",
                                      kContent};
  for (int i = 0; i < depth; ++i) {
    const int self = 5 + i;
    const std::string parent = i == 0 ? "2" : std::to_string(self - 1);
    const std::string kid = i + 1 < depth ? std::to_string(self + 1) : "3";
    objects.push_back("<< /Type /Pages /Parent " + parent + " 0 R /Kids [" + kid +
                      " 0 R] /Count 1 >>");
  }
  objects[2] = "<< /Type /Page /Parent " + std::to_string(4 + depth) +
               " 0 R /MediaBox [0 0 400 50] /Resources << >> /Contents 4 0 R >>";
  return WritePdf(objects);
}

std::string ContentThatNeverEnds(bool withXref) {
  // The content stream claims a billion bytes and has no end: the file ends inside it.
  const std::string head = WritePdf(
      {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", PageObject("0 0 400 50")}, false);
  const std::string stream = "4 0 obj\n<< /Length 1000000000 >>\nstream\n" +
                             Repeat("0 0 m 400 50 l S 1 0 0 rg 5 5 10 10 re f\n", 1000);
  if (!withXref) return head + stream;
  // A cross-reference table after the stream's data, which the stream's length swallows.
  std::string pdf = head + stream;
  const size_t contentOffset = head.size();
  pdf += "\nxref\n0 5\n0000000000 65535 f \n";
  size_t at = 0;
  for (int object = 1; object <= 3; ++object) {
    at = pdf.find(std::to_string(object) + " 0 obj", at);
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    pdf += line;
  }
  char line[24];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", contentOffset);
  pdf += line;
  const size_t xref = pdf.find("\nxref\n") + 1;
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

const std::vector<Crafted>& CraftedPdfs() {
  static const std::vector<Crafted> crafted = {
      // Page trees that count pages they do not have: create_page gives nothing for the missing
      // ones.
      {"count_beyond_kids",
       [] {
         return WritePdf({kCatalog, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 5 >>",
                          PageObject("0 0 400 50"), kContent, PageObject("0 0 400 50")});
       }},
      {"count_far_beyond_objects", [] { return WithPageCount("2000000000"); }},
      {"count_int_max", [] { return WithPageCount("2147483647"); }},
      {"count_beyond_int", [] { return WithPageCount("99999999999999999999"); }},
      {"count_negative", [] { return WithPageCount("-3"); }},
      {"count_real", [] { return WithPageCount("3.5"); }},
      {"kids_include_their_parent",
       [] {
         return WritePdf({kCatalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
                          PageObject("0 0 400 50"), kContent});
       }},
      {"kid_is_not_a_dictionary",
       [] {
         return WritePdf({kCatalog, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                          PageObject("0 0 400 50"), kContent});
       }},
      {"page_tree_3000_deep", [] { return DeepPageTree(3000); }},
      // Page geometry.
      {"page_14400_by_1", [] { return WithMediaBox("0 0 14400 1"); }},
      {"page_1_by_14400", [] { return WithMediaBox("0 0 1 14400"); }},
      {"page_of_thousandths_of_a_point", [] { return WithMediaBox("0 0 0.008 0.001"); }},
      {"page_of_1e30_points", [] { return WithMediaBox("0 0 1000000000000000000000000000000 1"); }},
      // A side of infinite, undefined or denormal length has no scale to render at: refused, not
      // rendered at 0, NaN or infinite dpi.
      {"page_number_overflows", [] { return WithMediaBox("0 0 " + std::string(400, '9') + " 50"); },
       true},
      {"page_sides_of_a_denormal_number_of_points",
       [] {
         const std::string tiny = "0." + std::string(309, '0') + "1";
         return WithMediaBox("0 0 " + tiny + " " + tiny);
       },
       true},
      {"page_width_infinity_minus_infinity",
       [] { return WithMediaBox(std::string(400, '9') + " 0 " + std::string(400, '9') + " 50"); },
       true},
      {"page_box_inverted", [] { return WithMediaBox("400 50 0 0"); }},
      {"page_box_too_short", [] { return WithMediaBox("0 0 400"); }},
      {"page_user_unit_75000", [] { return WithMediaBox("0 0 400 50", "/UserUnit 75000"); }},
      {"page_rotate_45", [] { return WithMediaBox("0 0 400 50", "/Rotate 45"); }},
      {"page_rotate_int_min", [] { return WithMediaBox("0 0 400 50", "/Rotate -2147483648"); }},
      {"crop_box_far_outside",
       [] { return WithMediaBox("0 0 400 50", "/CropBox [1000000 1000000 1000400 1000050]"); }},
      // Nesting.
      {"arrays_nested_20000_deep_in_the_page",
       [] {
         return WithMediaBox("0 0 400 50", "/Deep " + Repeat("[", 20000) + Repeat("]", 20000));
       }},
      {"dictionaries_nested_50000_deep_in_resources",
       [] {
         return PageUsing(Repeat("<< /A ", 50000) + Repeat(">> ", 50000),
                          "0 0 1 rg 10 10 50 20 re f");
       }},
      {"arrays_nested_20000_deep_in_content",
       [] {
         return PageUsing("<< >>",
                          Repeat("[", 20000) + Repeat("]", 20000) + " 0 0 1 rg 10 10 50 20 re f");
       }},
      {"graphics_state_saved_20000_times",
       [] { return PageUsing("<< >>", Repeat("q ", 20000) + "0 0 1 rg 10 10 50 20 re f"); }},
      {"form_draws_itself",
       [] {
         return PageUsing("<< /XObject << /F 5 0 R >> >>", "/F Do",
                          {Stream(" /Type /XObject /Subtype /Form /BBox [0 0 400 50] /Resources << "
                                  "/XObject << /F 5 0 R >> >>",
                                  "0 0 1 rg 0 0 10 10 re f /F Do")});
       }},
      {"type3_glyph_draws_itself",
       [] {
         return PageUsing("<< /Font << /T 5 0 R >> >>", "BT /T 12 Tf 10 10 Td (aaaa) Tj ET",
                          {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 "
                           "0 0 0.001 0 0] "
                           "/CharProcs << /a 6 0 R >> /Encoding << /Differences [97 /a] >> "
                           "/FirstChar 97 /LastChar 97 "
                           "/Widths [1000] /Resources << /Font << /T 5 0 R >> >> >>",
                           Stream("", "1000 0 d0 BT /T 12 Tf (a) Tj ET 0 0 500 500 re f")});
       }},
      // The content stream.
      {"content_never_ends", [] { return ContentThatNeverEnds(false); }},
      {"content_never_ends_before_the_xref", [] { return ContentThatNeverEnds(true); }},
      {"content_length_negative",
       [] {
         return WritePdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          PageObject("0 0 400 50"),
                          "<< /Length -5 >>\nstream\n0 0 1 rg 10 10 50 20 re f\nendstream"});
       }},
      {"content_is_a_number",
       [] {
         return WritePdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          PageObject("0 0 400 50"), "42"});
       }},
      {"content_inflates_to_20_mib",
       [] {
         return WritePdf(
             {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", PageObject("0 0 400 50"),
              Stream(" /Filter /FlateDecode", DeflatedRun(20 << 20, "0 0 1 rg 10 10 50 20 re f"))});
       }},
      // Images and fonts whose data lies.
      {"image_claims_2147483647_square",
       [] {
         return PageUsing(
             "<< /XObject << /I 5 0 R >> >>", "q 400 0 0 50 0 0 cm /I Do Q",
             {Stream(" /Type /XObject /Subtype /Image /Width 2147483647 /Height 2147483647 "
                     "/BitsPerComponent 8 /ColorSpace /DeviceRGB",
                     "0123456789")});
       }},
      {"image_of_zero_size",
       [] {
         return PageUsing(
             "<< /XObject << /I 5 0 R >> >>", "q 400 0 0 50 0 0 cm /I Do Q",
             {Stream(" /Type /XObject /Subtype /Image /Width 0 /Height 0 /BitsPerComponent 8 "
                     "/ColorSpace /DeviceGray",
                     "")});
       }},
      {"jpeg_image_of_garbage",
       [] {
         return PageUsing(
             "<< /XObject << /I 5 0 R >> >>", "q 400 0 0 50 0 0 cm /I Do Q",
             {Stream(" /Type /XObject /Subtype /Image /Width 640 /Height 80 /BitsPerComponent 8 "
                     "/ColorSpace /DeviceRGB /Filter /DCTDecode",
                     "\xFF\xD8\xFF\xE0 not really a JPEG " + Repeat("\x13\x37", 500))});
       }},
      {"jpeg2000_image_of_garbage",
       [] {
         return PageUsing(
             "<< /XObject << /I 5 0 R >> >>", "q 400 0 0 50 0 0 cm /I Do Q",
             {Stream(" /Type /XObject /Subtype /Image /Width 640 /Height 80 /BitsPerComponent 8 "
                     "/ColorSpace /DeviceRGB /Filter /JPXDecode",
                     std::string("\x00\x00\x00\x0CjP  \r\n\x87\n", 12) + Repeat("\x42\x00", 500))});
       }},
      {"truetype_font_of_garbage",
       [] {
         return PageUsing(
             "<< /Font << /F 5 0 R >> >>", "BT /F 12 Tf 10 10 Td (Hello) Tj ET",
             {"<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 32 /LastChar 126 "
              "/FontDescriptor 6 0 R >>",
              "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] "
              "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R "
              ">>",
              Stream("", std::string("\x00\x01\x00\x00\x00\x0F", 6) + Repeat("garbage ", 300))});
       }},
      {"unknown_security_handler",
       [] {
         std::string pdf = WithMediaBox("0 0 400 50");
         const size_t at = pdf.find("/Root 1 0 R");
         pdf.insert(at, "/Encrypt << /Filter /NoSuchHandler /V 9 /R 9 >> ");
         return pdf;
       }},
  };
  return crafted;
}

}  // namespace damaged
