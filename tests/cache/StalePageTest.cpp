// A render that started before a reload must not put its page back into the cache afterwards.
// This binary holds a render at a chosen moment by putting its own RenderPageImage in front of the
// library's.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "CacheFixture.h"
#include "pdf/PdfPages.h"

namespace {

// A one-shot gate: the render announces that it started and waits until it is let go.
struct RenderGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool started = false;
  bool released = false;

  void PassThrough() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!armed) return;
    armed = false;
    started = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  void WaitUntilStarted() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return started; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

RenderGate gate;

}  // namespace

bool RenderPageImage(const CPdfPages& document, uint32_t page, std::vector<uint8_t>& out) {
  gate.PassThrough();
  return document.RenderJpeg(page, kRenderSize, out);
}

namespace {

TEST_F(CacheTest, APageRenderedFromAReplacedDocumentIsNotCached) {
  Put("a.pdf", fixtures::Numbered(2, 1), 1);
  ASSERT_TRUE(GetDocument("a.pdf"));

  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.armed = true;
  }
  PageImage stale;
  std::thread render([&] { stale = GetPageImage("a.pdf", 0); });
  gate.WaitUntilStarted();
  // While page 1 of version 1 renders, the host reports a new version and another caller loads it.
  Put("a.pdf", fixtures::Numbered(2, 2), 2);
  ASSERT_TRUE(GetDocument("a.pdf"));
  gate.Release();
  render.join();

  EXPECT_EQ(MarkOf(stale), (fixtures::NumberedMark{1, 1})) << "the caller still gets its image";
  EXPECT_EQ(PdfCache::Instance().CachedPageCount(), 0u);
  EXPECT_EQ(MarkOf(GetPageImage("a.pdf", 0)), (fixtures::NumberedMark{1, 2}));
}

TEST_F(CacheTest, APageRenderedFromTheCurrentDocumentIsCached) {
  Put("a.pdf", fixtures::Numbered(1), 1);
  const PageImage image = GetPageImage("a.pdf", 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(PdfCache::Instance().CachedPageCount(), 1u);
  EXPECT_EQ(GetPageImage("a.pdf", 0), image);
}

}  // namespace
