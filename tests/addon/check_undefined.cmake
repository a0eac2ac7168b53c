# Fails, listing them, if any of the static libraries ARCHIVES needs (leaves undefined) a symbol
# that matches FORBIDDEN_UNDEFINED.
#
# cmake -DNM=<nm> -DARCHIVES=<a.a;b.a> -DFORBIDDEN_UNDEFINED=<regex> -P check_undefined.cmake

foreach(var NM ARCHIVES FORBIDDEN_UNDEFINED)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_undefined: ${var} not given")
  endif()
endforeach()

set(problems "")
foreach(archive IN LISTS ARCHIVES)
  execute_process(COMMAND "${NM}" -A --undefined-only "${archive}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check_undefined: nm ${archive} failed (${rc}): ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    # archive:member: U symbol, or library: U symbol; w for a weak one. The path may hold spaces.
    if(NOT line MATCHES "^(.+): +[Uw] ([^ ]+)$")
      message(FATAL_ERROR "check_undefined: cannot read this line of nm ${archive}: ${line}")
    endif()
    set(member "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    if(symbol MATCHES "${FORBIDDEN_UNDEFINED}")
      string(APPEND problems "  ${member} needs ${symbol}\n")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "symbols that must not be needed:\n${problems}")
endif()
list(LENGTH ARCHIVES count)
message(STATUS "${count} libraries, none needs a symbol matching ${FORBIDDEN_UNDEFINED}")
