# Compiler settings shared by every target of the project.
#
# pdfpages_options: link it (PRIVATE) to get the project's warnings.
# Sanitizers are applied to the whole build so that the add-on, the reference host
# and the tests agree on one runtime.

add_library(pdfpages_options INTERFACE)
target_compile_options(pdfpages_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wformat=2 -Wnull-dereference -Wimplicit-fallthrough
  # Clang proves the locking contracts written with base/ThreadAnnotations.h.
  $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>
  $<$<BOOL:${PDFPAGES_WERROR}>:-Werror>)

if(PDFPAGES_SANITIZE)
  add_compile_options(-fsanitize=${PDFPAGES_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${PDFPAGES_SANITIZE})
endif()
