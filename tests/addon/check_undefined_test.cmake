# check_undefined.cmake on archives in a folder whose name holds a space: one that needs a
# forbidden symbol is refused, one that does not passes.
#
#   cmake -DCC=<c compiler> -DAR=<ar> -DNM=<nm> -DWORK=<folder> -P check_undefined_test.cmake

foreach(var CC AR NM WORK)
  if(NOT ${var})
    message(FATAL_ERROR "check_undefined_test: ${var} not given")
  endif()
endforeach()
set(dir "${WORK}/a folder")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dir}/needs.c" "void* iconv_open(const char*, const char*);\n"
                            "void* open_it(void) { return iconv_open(\"a\", \"b\"); }\n")
file(WRITE "${dir}/clean.c" "int clean(int x) { return x + 1; }\n")
foreach(name needs clean)
  execute_process(COMMAND "${CC}" -c "${dir}/${name}.c" -o "${dir}/${name}.o"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${AR}" rcs "${dir}/lib ${name}.a" "${dir}/${name}.o"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

function(check archive expect_pass)
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DNM=${NM}" "-DARCHIVES=${archive}" "-DFORBIDDEN_UNDEFINED=^(lib)?iconv"
            -P ${CMAKE_CURRENT_LIST_DIR}/check_undefined.cmake
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_pass AND NOT status EQUAL 0)
    message(FATAL_ERROR "check_undefined_test: ${archive} was refused:\n${out}")
  elseif(NOT expect_pass AND (status EQUAL 0 OR NOT out MATCHES "needs iconv_open"))
    message(FATAL_ERROR "check_undefined_test: ${archive} passed:\n${out}")
  endif()
endfunction()
check("${dir}/lib needs.a" FALSE)
check("${dir}/lib clean.a" TRUE)
file(REMOVE_RECURSE "${WORK}")
message(STATUS "check_undefined: refuses a forbidden need, in a path with a space")
