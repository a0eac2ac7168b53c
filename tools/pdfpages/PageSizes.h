// The exact sizes of pages that a mount has opened, so that later status queries can report
// them without asking the add-on to render.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace cli {

// Which version of a PDF file a size belongs to: its size, modification time and inode.
struct PdfStamp {
  int64_t size = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;
  uint64_t inode = 0;

  static PdfStamp Of(const struct stat& st);
  bool operator==(const PdfStamp& other) const;
};

// Sizes keyed by PDF path and entry name; a PDF's sizes are forgotten as soon as it is seen with
// another stamp. Holds one small record per opened page for the life of the mount.
// Thread-safe: one mutex, held for map work only.
class PageSizes {
 public:
  std::optional<int64_t> Find(const std::string& pdf, const PdfStamp& stamp,
                              const std::string& entry) const;
  // Answers true when this changes what Find answers for the entry (a new or different size).
  bool Remember(const std::string& pdf, const PdfStamp& stamp, const std::string& entry,
                int64_t size);

 private:
  struct Pdf {
    PdfStamp stamp;
    std::map<std::string, int64_t> sizes;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Pdf> pdfs_;
};

}  // namespace cli
