// Pages rendered in steady state touch no fresh memory, whatever allocator the host process
// uses: run once per allocator (ctest preloads jemalloc or scudo). A count, not a timing: the
// first-touch page faults of the whole process while the add-on renders page after page.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "AddonFixture.h"
#include "fixtures/PdfFixtures.h"
#include "refhost/PageReads.h"

namespace {

// A page of 1978 x 2560 pixels makes some 45 MB of blocks (bitmap, alpha plane, image copy):
// 11,000 faults of 4 KiB pages when that memory is fresh. What stays is the host's and
// poppler's small change.
constexpr double kFaultsPerPage = 500;
constexpr unsigned kPages = 24;
constexpr unsigned kWarmUp = 4;
constexpr unsigned kMeasured = 16;

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

class PageFaultsTest : public AddonTest, public ::testing::WithParamInterface<unsigned> {};

// The loader only warns about a preload it cannot find, and the counts would then be the C
// library's allocator's.
TEST(PageFaultsHostTest, ThePreloadedAllocatorIsLoaded) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || *preload == '\0') GTEST_SKIP() << "the C library's allocator";
  const std::string path = preload;
  const std::string name = path.substr(path.rfind('/') + 1);
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  EXPECT_NE(text.str().find("/" + name), std::string::npos)
      << path << " is not loaded: is it installed (tools/setup.sh)?";
}

TEST_P(PageFaultsTest, PagesInSteadyStateTouchNoFreshMemory) {
  const unsigned threads = GetParam();
  Put("/book.pdf", fixtures::LetterPages(kPages));
  // The control: the first page touches its blocks for the first time, and the count must see
  // it (a machine that backs them with huge pages would count almost nothing either way).
  const long cold = MinorFaults();
  ASSERT_TRUE(refhost::ReadPages(instance, "/book.pdf", kPages, 1, 1, 1));
  ASSERT_GT(MinorFaults() - cold, 10 * kFaultsPerPage) << "first touches are not being counted";
  ASSERT_TRUE(refhost::ReadPages(instance, "/book.pdf", kPages, 2, kWarmUp - 1, threads));
  const long before = MinorFaults();
  ASSERT_TRUE(refhost::ReadPages(instance, "/book.pdf", kPages, kWarmUp + 1, kMeasured, threads));
  const double perPage = static_cast<double>(MinorFaults() - before) / kMeasured;
  RecordProperty("faults_per_page", std::to_string(perPage));
  EXPECT_LE(perPage, kFaultsPerPage) << "with " << threads << " host threads";
}

INSTANTIATE_TEST_SUITE_P(HostThreads, PageFaultsTest, ::testing::Values(1u, 2u));

}  // namespace
