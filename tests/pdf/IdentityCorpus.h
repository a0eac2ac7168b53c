// The documents whose pages the identity test renders with and without the pinned poppler's
// speed patches (IdentityTest.cpp, IdentityReference.cpp): the tests' own PDFs, the damaged ones,
// and every PDF of the machine's documentation (/usr/share/doc, where bench/compare.sh finds the
// documents that it times). Both programs list the same documents in the same order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace identity {

struct Document {
  std::string name;  // unique, and usable as a file name
  std::function<std::string()> bytes;
};

std::vector<Document> Documents();

// The orders in which the pages of a document are rendered, each in a freshly loaded document.
// A damaged document can render differently by order whatever the patches (poppler repairs its
// cross-reference table when a page needs it, and the pages after see the repaired one), so the
// reference renders every order too.
enum class Order { kForwards, kBackwards, kShuffled };
const char* Name(Order order);
constexpr Order kOrders[] = {Order::kForwards, Order::kBackwards, Order::kShuffled};

// The pages (0-based) of a document of `pageCount` pages that are compared, in `order`: all of
// them, or for a document that claims more than 1000 (a damaged one claims up to two billion) the
// first and the last 8.
std::vector<uint32_t> PagesInOrder(int32_t pageCount, Order order);

// The reference program's output, which the test reads from a pipe: for each order, how the
// document loaded ("pages N" or the error text), then for each of its pages in that order the JPEG
// file (empty where the page did not render). Each record is a 32-bit length in the machine's byte
// order and that many bytes. False when the stream fails or ends.
bool WriteRecord(std::FILE* out, const void* data, size_t size);
bool ReadRecord(std::FILE* in, std::string& bytes);

}  // namespace identity
