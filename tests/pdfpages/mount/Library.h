// A small library of PDFs in a temporary folder, the source of every mount test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/DiskFiles.h"
#include "fixtures/PdfFixtures.h"

namespace mounttest {

inline constexpr int kBookPages = 3;

// mkdtemp under the test's temporary directory; removed (with everything in it) on destruction.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "pdfpages_mount_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

using fixtures::ReadFile;
using fixtures::WriteFile;

inline std::string EntryName(int page) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.jpg", page);
  return name;
}

// Fills `source` (an empty folder):
//   book.pdf          fixtures::Numbered(kBookPages)
//   shelf/Upper.PDF   fixtures::Numbered(2, 1): the suffix in capitals
//   broken.pdf        the first 200 bytes of book.pdf: does not load
//   notes.txt         "hello\n"
//   dir.pdf/          a folder, whatever its name says
//   link.pdf          a symbolic link to book.pdf
//   fifo              a named pipe, which the mount hides
inline void MakeLibrary(const std::string& source) {
  const std::vector<char> book = fixtures::Numbered(kBookPages);
  WriteFile(source + "/book.pdf", book);
  ASSERT_EQ(::mkdir((source + "/shelf").c_str(), 0755), 0);
  WriteFile(source + "/shelf/Upper.PDF", fixtures::Numbered(2, 1));
  WriteFile(source + "/broken.pdf", std::vector<char>(book.begin(), book.begin() + 200));
  WriteFile(source + "/notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  ASSERT_EQ(::mkdir((source + "/dir.pdf").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("book.pdf", (source + "/link.pdf").c_str()), 0);
  ASSERT_EQ(::mkfifo((source + "/fifo").c_str(), 0644), 0);
}

}  // namespace mounttest
