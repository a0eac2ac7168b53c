#include "IdentityCorpus.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "damaged/DamagedCorpus.h"
#include "fixtures/PdfFixtures.h"

namespace identity {
namespace {

std::string AsString(const std::vector<char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};

std::string ReadGzipFile(const std::string& path) {
  const std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  char chunk[1 << 16];
  int read;
  while ((read = gzread(file.get(), chunk, sizeof chunk)) > 0) bytes.append(chunk, read);
  if (read < 0) throw std::runtime_error("cannot decompress " + path);
  return bytes;
}

// Letters, digits, '-' and '.' kept, anything else '_'.
std::string FileName(const std::string& text) {
  std::string name = text;
  for (char& c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
    if (!keep) c = '_';
  }
  return name;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void AddDocumentation(std::vector<Document>& documents) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string lower = it->path().filename().string();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (it->is_regular_file() && (EndsWith(lower, ".pdf") || EndsWith(lower, ".pdf.gz"))) {
      paths.push_back(it->path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    documents.push_back(
        {"doc" + FileName(path.substr(std::string("/usr/share/doc").size())),
         [path] { return EndsWith(path, ".gz") ? ReadGzipFile(path) : ReadFile(path); }});
  }
}

}  // namespace

std::vector<Document> Documents() {
  std::vector<Document> documents = {
      {"fixture-one-page", [] { return AsString(fixtures::OnePage()); }},
      {"fixture-three-sizes", [] { return AsString(fixtures::ThreeSizes()); }},
      {"fixture-rotated-90", [] { return AsString(fixtures::Rotated90()); }},
      {"fixture-zero-width-crop-box", [] { return AsString(fixtures::ZeroWidthCropBox()); }},
      {"fixture-red-page", [] { return AsString(fixtures::RedPage()); }},
      {"fixture-empty-user-password", [] { return AsString(fixtures::EmptyUserPassword()); }},
      {"fixture-numbered", [] { return AsString(fixtures::Numbered(12, 3)); }},
      {"fixture-letter-pages", [] { return AsString(fixtures::LetterPages(6)); }},
  };
  for (const damaged::Source& source : damaged::Sources()) {
    documents.push_back({"good-" + source.name, source.bytes});
    const std::function<std::string()> bytes = source.bytes;
    for (const auto& variants :
         {&damaged::TruncatedCopies, &damaged::FlippedCopies, &damaged::BlankedCopies}) {
      for (const auto& [name, pdf] : variants(bytes())) {
        documents.push_back(
            {FileName("damaged-" + source.name + "-" + name), [pdf = pdf] { return pdf; }});
      }
    }
  }
  for (const damaged::Crafted& crafted : damaged::CraftedPdfs()) {
    documents.push_back({"crafted-" + crafted.name, crafted.bytes});
  }
  AddDocumentation(documents);
  return documents;
}

const char* Name(Order order) {
  switch (order) {
    case Order::kForwards: return "forwards";
    case Order::kBackwards: return "backwards";
    case Order::kShuffled: return "shuffled";
  }
  return "";
}

std::vector<uint32_t> PagesInOrder(int32_t pageCount, Order order) {
  std::vector<uint32_t> pages;
  if (pageCount <= 0) return pages;
  const auto count = static_cast<uint32_t>(pageCount);
  for (uint32_t page = 0; page < count; ++page) {
    if (count <= 1000 || page < 8 || page >= count - 8) pages.push_back(page);
    if (count > 1000 && page == 7) page = count - 9;
  }
  if (order == Order::kBackwards) std::reverse(pages.begin(), pages.end());
  // mt19937's output is fixed by the standard; std::shuffle's use of it is the library's own,
  // the same in both programs.
  if (order == Order::kShuffled)
    std::shuffle(pages.begin(), pages.end(), std::mt19937(pages.size()));
  return pages;
}

bool WriteRecord(std::FILE* out, const void* data, size_t size) {
  const auto length = static_cast<uint32_t>(size);
  return length == size && std::fwrite(&length, sizeof length, 1, out) == 1 &&
         std::fwrite(data, 1, size, out) == size;
}

bool ReadRecord(std::FILE* in, std::string& bytes) {
  uint32_t length = 0;
  if (std::fread(&length, sizeof length, 1, in) != 1) return false;
  bytes.resize(length);
  return std::fread(bytes.data(), 1, length, in) == length;
}

}  // namespace identity
