// Damaged PDF files: cut, flipped and blanked copies of good ones, and hand-written files whose
// structure lies (page trees, sizes, nesting, streams). Every function gives the same bytes for
// the same arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace damaged {

// A PDF whose objects are `objects` (numbered from 1, object 1 the catalog) followed by a
// cross-reference table with the right offsets and a trailer, unless `withXref` is false.
std::string WritePdf(const std::vector<std::string>& objects, bool withXref = true);

// A stream object: a dictionary with the right /Length plus `dictionaryExtra`, then `data`.
std::string Stream(const std::string& dictionaryExtra, const std::string& data);

// One page of `width` x `height` points drawing a few shapes; `pageExtra` goes into the page
// dictionary, `objects` are appended as objects 5, 6, ...
std::string OnePageWith(const std::string& pageExtra, const std::vector<std::string>& objects = {},
                        double width = 400, double height = 50);

// The first `length` bytes.
std::string Truncated(const std::string& pdf, std::size_t length);
// `count` bytes at positions and values chosen by `seed` (the same everywhere), each XORed with a
// non-zero value.
std::string Flipped(const std::string& pdf, int count, uint32_t seed);
// Bytes from the last occurrence of `from` up to the next `to` (or to the end when `to` is empty
// or missing) replaced by blanks; offsets of everything else stay. Unchanged when `from` is absent.
std::string Blanked(const std::string& pdf, const std::string& from, const std::string& to);

}  // namespace damaged
