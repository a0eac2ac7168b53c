# The add-on's dynamic interface, read back from the built libpdfpages.so with the target's own
# nm and readelf (check_exports.cmake). Runs on the build machine, also in cross builds.
if(NOT CMAKE_NM OR NOT CMAKE_READELF)
  message(WARNING "nm or readelf of the target not found: the add-on's export check is not run")
  return()
endif()

# Libraries the add-on may need at run time. With its dependencies inside (the standalone and
# Android builds): the C library's parts and the loader only, and on Android the system's log and
# native-activity libraries. Linked against the build machine's libraries: also the shared C++
# runtime and the two libraries it links (poppler-cpp, libjpeg); with GCC's sanitizers their
# runtimes.
if(PDFPAGES_STANDALONE)
  set(needed libc libm libdl "ld-linux[-a-z0-9_]*")
  if(ANDROID)
    list(APPEND needed liblog libandroid)
  endif()
else()
  set(needed libc libm libdl libpthread librt "ld-linux[-a-z0-9_]*" "libstdc[+][+]" libgcc_s)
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
    # Android's C library has iconv only from API level 28. (GNU's libstdc++ uses the C library's
    # iconv for its locales, so elsewhere the library may need it.)
    "-DFORBIDDEN_UNDEFINED=$<$<BOOL:${ANDROID}>:^(lib)?iconv>"
    -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
set_tests_properties(AddonLibrary.ExportsOnlyTheEntryPoints PROPERTIES LABELS addon TIMEOUT 60)

# Nothing in the dependencies built into the add-on needs iconv (poppler-cpp's UTF conversions
# are patched to poppler's own), so an Android build needs no GNU libiconv.
if(PDFPAGES_STANDALONE)
  file(GLOB archives "${PDFPAGES_DEPS_PREFIX}/lib/*.a")
  add_test(NAME AddonLibrary.DependenciesNeedNoIconv
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DARCHIVES=${archives}"
      "-DFORBIDDEN_UNDEFINED=^(lib)?iconv" -P ${CMAKE_CURRENT_LIST_DIR}/check_undefined.cmake)
  set_tests_properties(AddonLibrary.DependenciesNeedNoIconv PROPERTIES LABELS addon TIMEOUT 60)

  # The library's allocations are routed through its large-block pool, which serves malloc,
  # calloc, realloc, posix_memalign and free. A C library function that sizes or resizes a block
  # the caller allocated would not know the pool's blocks.
  add_test(NAME AddonLibrary.NoAllocatorCallThePoolCannotServe
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DARCHIVES=$<TARGET_FILE:pdfpages_addon>"
      "-DFORBIDDEN_UNDEFINED=^(malloc_usable_size|reallocarray|getline|getdelim|__libc_[a-z]*alloc)(@|$)"
      -P ${CMAKE_CURRENT_LIST_DIR}/check_undefined.cmake)
  set_tests_properties(AddonLibrary.NoAllocatorCallThePoolCannotServe PROPERTIES LABELS addon TIMEOUT 60)
endif()
