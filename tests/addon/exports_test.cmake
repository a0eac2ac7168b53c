# The add-on's dynamic interface, read back from the built libpdfpages.so with the target's own
# nm and readelf (check_exports.cmake). Runs on the build machine, also in cross builds.
if(NOT CMAKE_NM OR NOT CMAKE_READELF)
  message(WARNING "nm or readelf of the target not found: the add-on's export check is not run")
  return()
endif()

# Libraries the add-on may need at run time: the C library's parts and the loader; on desktop
# systems also the shared C++ runtime and the two libraries it links (poppler-cpp, libjpeg); with
# GCC's sanitizers their runtimes. On Android everything but the system libraries is linked
# statically; poppler's Android font lookup links libandroid.
set(needed libc libm libdl libpthread librt "ld-linux[-a-z0-9_]*")
if(ANDROID)
  list(APPEND needed libandroid)
else()
  list(APPEND needed "libstdc[+][+]" libgcc_s)
  foreach(lib IN LISTS POPPLER_LIBRARIES JPEG_LIBRARIES)
    string(REGEX REPLACE "([.+*?^$()|])" "[\\1]" lib "${lib}")
    list(APPEND needed "lib${lib}")
  endforeach()
endif()
if(PDFPAGES_SANITIZE)
  list(APPEND needed "lib(a|ub|t|hwa|l)san")
endif()
list(JOIN needed "|" needed)

add_test(NAME AddonLibrary.ExportsOnlyTheEntryPoints
  COMMAND ${CMAKE_COMMAND}
    -DLIBRARY=$<TARGET_FILE:pdfpages_addon>
    -DNM=${CMAKE_NM}
    -DREADELF=${CMAKE_READELF}
    -DSONAME=$<TARGET_SONAME_FILE_NAME:pdfpages_addon>
    "-DALLOWED_NEEDED=^(${needed})[.]so"
    -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
set_tests_properties(AddonLibrary.ExportsOnlyTheEntryPoints PROPERTIES LABELS addon TIMEOUT 60)
