# Compiles a snippet that makes GCC on 32-bit ARM note a change of parameter passing in GCC 7.1
# (-Wpsabi), with the flags the project's own code is built with, and fails if the note shows: a
# build log of hundreds of such lines buries its real warnings.
#
#   cmake -DCXX=<compiler> "-DFLAGS=<flags>" -DWORK=<folder> -P compiler_notes_test.cmake

foreach(var CXX WORK)
  if(NOT ${var})
    message(FATAL_ERROR "compiler_notes_test: ${var} not given")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK}")
# The iterator of a map whose values hold a 64-bit member, passed by value inside emplace: the
# note's commonest cause here (PageSizes, the caches).
file(WRITE "${WORK}/snippet.cpp" "#include <cstdint>\n#include <map>\n#include <string>\n"
           "struct Entry { int64_t size; std::string name; };\n"
           "bool Add(std::map<std::string, Entry>& entries, const std::string& key) {\n"
           "  return entries.emplace(key, Entry{}).second;\n}\n")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND "${CXX}" ${flags} -std=c++17 -O2 -c "${WORK}/snippet.cpp"
                        -o "${WORK}/snippet.o"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR out MATCHES "changed in GCC")
  message(FATAL_ERROR "compiler_notes_test: ${CXX} said:\n${out}")
endif()
message(STATUS "no note of parameter passing changed in GCC 7.1")
