# pdfpages_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
#
# One GoogleTest binary. Its cases are discovered when ctest runs (not at build time),
# so that cross builds list them through the emulator only when the suite runs.
function(pdfpages_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pdfpages_options GTest::gtest GTest::gtest_main ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Parameter values stay out of test names: some are raw bytes.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
