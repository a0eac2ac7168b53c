#include "pdfpages/PageSizes.h"

namespace cli {

PdfStamp PdfStamp::Of(const struct stat& st) {
  PdfStamp stamp;
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp.mtimeNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  return stamp;
}

bool PdfStamp::operator==(const PdfStamp& other) const {
  return size == other.size && mtimeSeconds == other.mtimeSeconds &&
         mtimeNanoseconds == other.mtimeNanoseconds && inode == other.inode;
}

std::optional<int64_t> PageSizes::Find(const std::string& pdf, const PdfStamp& stamp,
                                       const std::string& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = pdfs_.find(pdf);
  if (found == pdfs_.end() || !(found->second.stamp == stamp)) return std::nullopt;
  const auto size = found->second.sizes.find(entry);
  if (size == found->second.sizes.end()) return std::nullopt;
  return size->second;
}

bool PageSizes::Remember(const std::string& pdf, const PdfStamp& stamp, const std::string& entry,
                         int64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  Pdf& known = pdfs_[pdf];
  if (!(known.stamp == stamp)) {
    known.stamp = stamp;
    known.sizes.clear();
  }
  const auto [where, inserted] = known.sizes.emplace(entry, size);
  if (inserted) return true;
  if (where->second == size) return false;
  where->second = size;
  return true;
}

}  // namespace cli
