// serve_make_library DIR: the serve tests' library (ServeLibrary.h) under DIR, for the
// JavaScript tests. Exit status 0 made, 1 not.
#include <cstdio>
#include <string>

#include "ServeLibrary.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 1;
  }
  const std::string error = servetest::MakeLibrary(argv[1]);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
