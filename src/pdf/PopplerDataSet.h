#pragma once

// poppler's data files inside the library, for a device that has no poppler data folder: the
// CMaps that PDFs name for CID fonts, and the tables that map CIDs and glyph names to Unicode
// (cmake/deps/Dependencies.cmake lists them). poppler, as the dependency build patches it, reads a
// file that its data folder lacks through these two functions, which it declares weak
// (poppler/PopplerDataSet.h): they must keep exactly these signatures. Only the builds that carry
// poppler inside link them in. Thread-safe; nothing is kept between calls.

#include <string>
#include <vector>

// Replaces `text` with the text of the file at `path` relative to the data folder
// ("cMap/Adobe-Japan1/UniJIS-UCS2-H"), inflated from the copy inside the library. False, `text`
// unspecified, if the set has no file of exactly that name, the copy is damaged or memory runs
// out: a path is only ever compared with the set's own names, never opened.
bool popplerDataSetRead(const std::string& path, std::string* text);

// The names directly inside `folder` ("cMap" gives the collections, "nameToUnicode" the tables),
// sorted; empty for a folder the set does not have, or when memory runs out.
std::vector<std::string> popplerDataSetList(const std::string& folder);
