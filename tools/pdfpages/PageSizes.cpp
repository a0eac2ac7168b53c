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
                                       const std::string& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = pdfs_.find(pdf);
  if (found == pdfs_.end() || !(found->second.stamp == stamp)) return std::nullopt;
  Seen(found);
  const auto size = found->second.sizes.find(entry);
  if (size == found->second.sizes.end()) return std::nullopt;
  return size->second;
}

bool PageSizes::Remember(const std::string& pdf, const PdfStamp& stamp, const std::string& entry,
                         int64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto known = pdfs_.find(pdf);
  if (known == pdfs_.end()) {
    known = pdfs_.emplace(pdf, Pdf{stamp, {}, seen_.end()}).first;
    known->second.seen = seen_.insert(seen_.begin(), pdf);
  } else {
    Seen(known);
  }
  Pdf& sizes = known->second;
  if (!(sizes.stamp == stamp)) {
    sizeCount_ -= sizes.sizes.size();
    sizes.stamp = stamp;
    sizes.sizes.clear();
  }
  const auto [where, inserted] = sizes.sizes.emplace(entry, size);
  if (inserted) {
    ++sizeCount_;
    Trim(pdf);
    return true;
  }
  if (where->second == size) return false;
  where->second = size;
  return true;
}

size_t PageSizes::PdfCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pdfs_.size();
}

size_t PageSizes::SizeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sizeCount_;
}

void PageSizes::Seen(std::map<std::string, Pdf>::iterator pdf) {
  seen_.splice(seen_.begin(), seen_, pdf->second.seen);
}

void PageSizes::Trim(const std::string& keep) {
  while ((pdfs_.size() > kMaxPdfs || sizeCount_ > kMaxSizes) && seen_.back() != keep) {
    const auto oldest = pdfs_.find(seen_.back());
    sizeCount_ -= oldest->second.sizes.size();
    pdfs_.erase(oldest);
    seen_.pop_back();
  }
}

}  // namespace cli
