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

# On 32-bit ARM, GCC notes at every function that passes or returns certain structs by value
# that their passing "changed in GCC 7.1" (-Wpsabi): hundreds of lines in a build log, burying
# its real warnings. The note matters only when linking code built by a GCC before 7.1, and
# nothing here does (every dependency is built from source with the same compiler).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(pdfpages_options INTERFACE -Wno-psabi)
endif()

if(PDFPAGES_SANITIZE)
  add_compile_options(-fsanitize=${PDFPAGES_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${PDFPAGES_SANITIZE})
endif()
