// The exact sizes of pages that a mount has opened, so that later status queries can report
// them without asking the add-on to render.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>

#include "base/Mutex.h"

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
// another stamp. Bounded: the sizes of the PDFs seen least recently (asked about or opened) go
// first once more than kMaxPdfs PDFs or kMaxSizes sizes are held, so a mount that runs for weeks
// holds only those of the folders in use. A forgotten page shows the unknown size again until
// it is opened; a PDF being browsed is seen on every status query of its pages and stays. A PDF
// with a page open is never forgotten: that page may be served without direct I/O, and a status
// query that then said the unknown size would make the kernel cut its reads short.
// Thread-safe: one mutex, held for map work only.
class PageSizes {
 public:
  static constexpr size_t kMaxPdfs = 64;
  static constexpr size_t kMaxSizes = 100000;

  // Counts as seeing the PDF.
  std::optional<int64_t> Find(const std::string& pdf, const PdfStamp& stamp,
                              const std::string& entry) EXCLUDES(mutex_);
  // Answers true when this changes what Find answers for the entry (a new or different size).
  bool Remember(const std::string& pdf, const PdfStamp& stamp, const std::string& entry,
                int64_t size) EXCLUDES(mutex_);
  // Remember for a page just opened: the PDF's sizes are kept until as many Closed calls.
  bool Opened(const std::string& pdf, const PdfStamp& stamp, const std::string& entry, int64_t size)
      EXCLUDES(mutex_);
  void Closed(const std::string& pdf) noexcept EXCLUDES(mutex_);

  // What is held, for tests.
  size_t PdfCount() const EXCLUDES(mutex_);
  size_t SizeCount() const EXCLUDES(mutex_);

 private:
  struct Pdf {
    PdfStamp stamp;
    std::map<std::string, int64_t> sizes;
    std::list<std::string>::iterator seen;  // its place in seen_
    size_t openPages = 0;
  };

  // Remember with mutex_ held; `open` counts an open page of the PDF.
  bool RememberLocked(const std::string& pdf, const PdfStamp& stamp, const std::string& entry,
                      int64_t size, bool open) REQUIRES(mutex_);

  // Moves `pdf` to the front of seen_.
  void Seen(std::map<std::string, Pdf>::iterator pdf) REQUIRES(mutex_);
  // Forgets the PDFs seen least recently, other than `keep` and those with pages open, beyond
  // the bounds.
  void Trim(const std::string& keep) REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::map<std::string, Pdf> pdfs_ GUARDED_BY(mutex_);
  std::list<std::string> seen_ GUARDED_BY(mutex_);  // most recently seen first
  size_t sizeCount_ GUARDED_BY(mutex_) = 0;
};

}  // namespace cli
