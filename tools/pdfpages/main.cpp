// pdfpages: see Tool.h, or run `pdfpages --help`.
#include <unistd.h>

#include <iostream>

#include "pdfpages/Tool.h"

int main(int argc, char** argv) {
  return cli::RunTool(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
