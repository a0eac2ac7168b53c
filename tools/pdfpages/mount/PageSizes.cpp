#include "pdfpages/mount/PageSizes.h"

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
  const MutexLock lock(mutex_);
  const auto found = pdfs_.find(pdf);
  if (found == pdfs_.end() || !(found->second.stamp == stamp)) return std::nullopt;
  Seen(found);
  const auto size = found->second.sizes.find(entry);
  if (size == found->second.sizes.end()) return std::nullopt;
  return size->second;
}

bool PageSizes::Remember(const std::string& pdf, const PdfStamp& stamp, const std::string& entry,
                         int64_t size) {
  const MutexLock lock(mutex_);
  return RememberLocked(pdf, stamp, entry, size, false);
}

bool PageSizes::Opened(const std::string& pdf, const PdfStamp& stamp, const std::string& entry,
                       int64_t size) {
  const MutexLock lock(mutex_);
  return RememberLocked(pdf, stamp, entry, size, true);
}

void PageSizes::Closed(const std::string& pdf) noexcept {
  const MutexLock lock(mutex_);
  const auto known = pdfs_.find(pdf);
  if (known != pdfs_.end() && known->second.openPages > 0) --known->second.openPages;
}

bool PageSizes::RememberLocked(const std::string& pdf, const PdfStamp& stamp,
                               const std::string& entry, int64_t size, bool open) {
  auto known = pdfs_.find(pdf);
  if (known == pdfs_.end()) {
    // Its place in seen_ first: should the map's insert throw, the node is taken back, and no
    // entry is ever left without a place to move.
    seen_.push_front(pdf);
    try {
      known = pdfs_.emplace(pdf, Pdf{stamp, {}, seen_.begin()}).first;
    } catch (...) {
      seen_.pop_front();
      throw;
    }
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
  // Counted once the size is in: a throw above leaves no open page that no Closed will undo.
  if (open) ++sizes.openPages;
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
  const MutexLock lock(mutex_);
  return pdfs_.size();
}

size_t PageSizes::SizeCount() const {
  const MutexLock lock(mutex_);
  return sizeCount_;
}

void PageSizes::Seen(std::map<std::string, Pdf>::iterator pdf) {
  seen_.splice(seen_.begin(), seen_, pdf->second.seen);
}

void PageSizes::Trim(const std::string& keep) {
  auto oldest = seen_.end();
  while ((pdfs_.size() > kMaxPdfs || sizeCount_ > kMaxSizes) && oldest != seen_.begin()) {
    --oldest;
    const auto pdf = pdfs_.find(*oldest);
    if (*oldest == keep || pdf->second.openPages > 0) continue;
    sizeCount_ -= pdf->second.sizes.size();
    pdfs_.erase(pdf);
    oldest = seen_.erase(oldest);
  }
}

}  // namespace cli
