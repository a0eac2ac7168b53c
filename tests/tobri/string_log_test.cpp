// FormatV and the log service: long texts arrive whole, each attempt reuses the arguments.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cwchar>
#include <string>

#include "KitHost.h"
#include "tobri/Host.h"
#include "tobri/StringUtils.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = tobri::tools::StringUtils::FormatV(format, args);
  va_end(args);
  return text;
}

TEST(FormatV, NullOrEmptyFormatGivesEmptyText) {
  EXPECT_EQ(Format(nullptr), "");
  EXPECT_EQ(Format("%s", ""), "");
}

TEST(FormatV, TextsAroundTheFirstBufferSizeArriveWhole) {
  for (size_t length : {0u, 1u, 510u, 511u, 512u, 513u, 1023u, 2000u, 100000u}) {
    SCOPED_TRACE(length);
    const std::string body(length, 'x');
    // The arguments after the long one must survive the retry: a second pass over a used
    // va_list would read garbage here.
    EXPECT_EQ(Format("%s|%d|%s", body.c_str(), -42, "end"), body + "|-42|end");
  }
}

TEST(FormatV, ATextThatCannotBeFormattedGivesEmptyText) {
  // A wide character with no multibyte form in the C locale makes vsnprintf fail with -1.
  const wchar_t unconvertible[] = {static_cast<wchar_t>(0x100), 0};
  EXPECT_EQ(Format("%ls", unconvertible), "");
}

using LogTest = KitHostTest;

TEST_F(LogTest, ALongMessageArrivesWholeWithItsLevel) {
  const std::string body(2000, 'm');
  tobri::addon::Log(3, "\"%s\": %s", "/a.pdf", body.c_str());
  ASSERT_EQ(host.LogLines().size(), 1u);
  EXPECT_EQ(host.LogLines()[0].level, 3);
  EXPECT_EQ(host.LogLines()[0].text, "\"/a.pdf\": " + body);
}

TEST_F(LogTest, LogTextPassesItsTextUnformatted) {
  tobri::addon::LogText(4, "100% %s %d");
  ASSERT_EQ(host.LogLines().size(), 1u);
  EXPECT_EQ(host.LogLines()[0], (refhost::LogLine{4, "100% %s %d"}));
}

TEST_F(LogTest, WithoutAHostOrALogServiceNothingHappens) {
  host.Services().log = nullptr;
  tobri::addon::Log(3, "%s", "lost");
  tobri::addon::LogText(4, "lost");
  tobri::addon::SetHostRecord(nullptr);
  tobri::addon::Log(3, "%s", "lost");
  tobri::addon::LogText(4, "lost");
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_TRUE(host.LogLines().empty());
}

}  // namespace
