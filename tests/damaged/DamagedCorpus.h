// Every damaged PDF of the tests: copies of good files cut, flipped and blanked, and hand-written
// files whose structure lies. The damaged-input test runs each through the whole add-on; the
// identity test renders each with and without the pinned poppler's speed patches.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace damaged {

// A good file that damaged copies start from: a fixture or one of the real PDFs in data/.
struct Source {
  std::string name;
  std::function<std::string()> bytes;
};
const std::vector<Source>& Sources();

// Named damaged copies of one file.
using Variants = std::vector<std::pair<std::string, std::string>>;
Variants TruncatedCopies(const std::string& pdf);  // cut at the start, the middle, in streams
Variants FlippedCopies(const std::string& pdf);    // 1, 10 and 100 bytes flipped
Variants BlankedCopies(const std::string& pdf);    // cross-reference table, trailer blanked

// A hand-written file whose structure lies.
struct Crafted {
  std::string name;
  std::function<std::string()> bytes;
  // The document loads but its first page must not render (rather than rendering something that
  // is not 2560 pixels on its longer side).
  bool firstPageRefused = false;
};
const std::vector<Crafted>& CraftedPdfs();

}  // namespace damaged
