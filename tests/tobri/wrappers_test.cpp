// The record wrappers: an owning URL copy and a status view that writes only its own fields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tobri/DirEntry.h"
#include "tobri/FileStatus.h"
#include "tobri/VFSUrl.h"

namespace {

TEST(VFSUrlTest, CopiesEveryWordAndOwnsTheCopy) {
  static const char kFull[] = "pdf://a", kPath[] = "%2Fa.pdf", kEntry[] = "0001.jpg";
  VFSURL host{};
  host.full_url = kFull;
  host.encoded_path = kPath;
  host.entry_name = kEntry;
  host.reserved_1 = kEntry + 1;
  for (int i = 0; i < 7; ++i) host.reserved_4_10[i] = kFull + i;

  tobri::addon::VFSUrl url(host);
  EXPECT_TRUE(url.owned);
  EXPECT_NE(url.record, &host);
  EXPECT_EQ(std::memcmp(url.record, &host, sizeof(VFSURL)), 0);
  EXPECT_EQ(url.FullUrl(), kFull);  // the texts stay the host's
  EXPECT_EQ(url.EncodedPath(), kPath);
  EXPECT_EQ(url.EntryName(), kEntry);
}

TEST(VFSUrlTest, NullFieldsReadAsEmptyTexts) {
  const VFSURL host{};
  tobri::addon::VFSUrl url(host);
  EXPECT_STREQ(url.FullUrl(), "");
  EXPECT_STREQ(url.EncodedPath(), "");
  EXPECT_STREQ(url.EntryName(), "");
}

struct StatusWrite {
  const char* name;
  std::function<void(tobri::vfs::FileStatus&)> write;
  size_t first;  // bytes [first, last) may change
  size_t last;
  std::function<bool(const tobri::vfs::FileStatus&)> readBack;
};

class FileStatusTest : public ::testing::TestWithParam<StatusWrite> {};

TEST_P(FileStatusTest, ChangesOnlyTheFieldItSets) {
  const StatusWrite& c = GetParam();
  STAT_STRUCTURE host;
  std::memset(&host, 0x5A, sizeof(host));
  unsigned char before[sizeof(host)];
  std::memcpy(before, &host, sizeof(host));

  tobri::vfs::FileStatus status(&host);
  c.write(status);
  EXPECT_FALSE(status.owned);
  EXPECT_TRUE(c.readBack(status));

  const auto* after = reinterpret_cast<const unsigned char*>(&host);
  bool changedInside = false;
  for (size_t i = 0; i < sizeof(host); ++i) {
    if (i >= c.first && i < c.last) {
      changedInside |= after[i] != before[i];
    } else {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_TRUE(changedInside);
}

STAT_STRUCTURE TimesSource() {
  STAT_STRUCTURE s{};
  s.times[0] = 1;
  s.times[1] = -2;
  s.times[2] = 3;
  s.size = 999;  // must not travel with the times
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, FileStatusTest,
    ::testing::Values(
        StatusWrite{"SetSize", [](auto& s) { s.SetSize(0x0102030405060708ull); }, 8, 16,
                    [](const auto& s) { return s.GetSize() == 0x0102030405060708ull; }},
        StatusWrite{"CopyTimesFrom", [](auto& s) { s.CopyTimesFrom(TimesSource()); }, 16, 28,
                    [](const auto& s) {
                      return s.GetTime(0) == 1 && s.GetTime(1) == -2 && s.GetTime(2) == 3;
                    }},
        StatusWrite{"SetIsDirectory", [](auto& s) { s.SetIsDirectory(true); }, 28, 29,
                    [](const auto& s) { return s.IsDirectory(); }},
        StatusWrite{"ClearIsDirectory", [](auto& s) { s.SetIsDirectory(false); }, 28, 29,
                    [](const auto& s) { return !s.IsDirectory(); }},
        StatusWrite{"SetIsRegularFile", [](auto& s) { s.SetIsRegularFile(true); }, 33, 34,
                    [](const auto& s) { return s.IsRegularFile(); }}),
    [](const ::testing::TestParamInfo<StatusWrite>& p) { return p.param.name; });

TEST(DirEntryTest, StartsWithEmptyExtraTextAndProperties) {
  const tobri::vfs::DirEntry entry("0001.jpg", "pdf://x/0001.jpg", false, -1, 77);
  EXPECT_EQ(entry.label, "0001.jpg");
  EXPECT_EQ(entry.path, "pdf://x/0001.jpg");
  EXPECT_FALSE(entry.folder);
  EXPECT_EQ(entry.size, -1);
  EXPECT_EQ(entry.date_time, 77);
  EXPECT_TRUE(entry.extra_text.empty());
  EXPECT_TRUE(entry.properties.empty());
}

}  // namespace
