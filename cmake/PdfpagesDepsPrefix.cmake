# Dependencies from one install prefix of static libraries, for targets whose system provides
# none of them (Android). Included as the last step of project(pdfpages):
#   -DCMAKE_PROJECT_pdfpages_INCLUDE=<source>/cmake/PdfpagesDepsPrefix.cmake
#   -DPDFPAGES_DEPS_PREFIX=<prefix>     (or the environment variable of the same name)
#
# The prefix holds poppler with its C++ interface (poppler-cpp), FreeType, OpenJPEG, libpng,
# zlib, GNU libiconv and libjpeg-turbo, built as static libraries with position-independent
# code, with their pkg-config files in <prefix>/lib/pkgconfig. The project's own
# pkg_check_modules() calls then read only that prefix, with --static. --exclude-libs,ALL on the
# add-on keeps all of their symbols out of its dynamic symbol table.
#
# A static libpoppler needs libraries that poppler's pkg-config file does not name; they are
# added to PkgConfig::POPPLER once the project has defined it:
#   PDFPAGES_POPPLER_PRIVATE_MODULES   pkg-config modules that must be in the prefix
#   PDFPAGES_POPPLER_OPTIONAL_MODULES  linked when the prefix has them (e.g. lcms2)
#   libiconv                           found as a library: GNU libiconv installs no .pc file
#   PDFPAGES_POPPLER_SYSTEM_LIBRARIES  libraries of the target system poppler links; on Android
#                                      libandroid, which poppler's Android font lookup uses

set(PDFPAGES_DEPS_PREFIX "$ENV{PDFPAGES_DEPS_PREFIX}" CACHE PATH
    "Install prefix holding the add-on's dependencies as static libraries")
set(PDFPAGES_POPPLER_PRIVATE_MODULES "freetype2;libopenjp2;libpng;zlib" CACHE STRING
    "pkg-config modules that a static libpoppler needs")
set(PDFPAGES_POPPLER_OPTIONAL_MODULES "lcms2;libtiff-4" CACHE STRING
    "pkg-config modules linked after libpoppler when the prefix has them")
if(ANDROID)
  set(_pdfpages_system_default android)
else()
  set(_pdfpages_system_default "")
endif()
set(PDFPAGES_POPPLER_SYSTEM_LIBRARIES "${_pdfpages_system_default}" CACHE STRING
    "Libraries of the target system that a static libpoppler needs")

if(NOT IS_DIRECTORY "${PDFPAGES_DEPS_PREFIX}")
  message(FATAL_ERROR "PDFPAGES_DEPS_PREFIX ('${PDFPAGES_DEPS_PREFIX}') is not a directory: set "
                      "it (cache or environment) to the prefix holding the static dependencies")
endif()
get_filename_component(PDFPAGES_DEPS_PREFIX "${PDFPAGES_DEPS_PREFIX}" ABSOLUTE)
message(STATUS "Dependencies from ${PDFPAGES_DEPS_PREFIX}")

# Searched first and, with the toolchain's ONLY modes, together with the NDK's sysroot only: no
# path of the build machine is ever searched for libraries, headers or packages.
list(PREPEND CMAKE_FIND_ROOT_PATH "${PDFPAGES_DEPS_PREFIX}")

# pkg-config sees the prefix's .pc files and nothing else, and answers with private
# dependencies included. Set again on every configure, as this file runs on every configure.
set(ENV{PKG_CONFIG_LIBDIR}
    "${PDFPAGES_DEPS_PREFIX}/lib/pkgconfig:${PDFPAGES_DEPS_PREFIX}/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(PKG_CONFIG_ARGN "--static" CACHE STRING "Arguments to supply to pkg-config")

function(_pdfpages_link_poppler_private_deps)
  if(NOT TARGET PkgConfig::POPPLER)
    message(FATAL_ERROR "PdfpagesDepsPrefix.cmake: the project defined no PkgConfig::POPPLER to "
                        "add poppler's private dependencies to")
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PDFPAGES_POPPLER_PRIVATE REQUIRED ${PDFPAGES_POPPLER_PRIVATE_MODULES})
  set(libs ${PDFPAGES_POPPLER_PRIVATE_LINK_LIBRARIES})
  foreach(module IN LISTS PDFPAGES_POPPLER_OPTIONAL_MODULES)
    string(MAKE_C_IDENTIFIER "PDFPAGES_OPTIONAL_${module}" prefix)
    pkg_check_modules(${prefix} QUIET ${module})
    if(${prefix}_FOUND)
      message(STATUS "Linking ${module} after poppler")
      list(APPEND libs ${${prefix}_LINK_LIBRARIES})
    endif()
  endforeach()
  find_library(PDFPAGES_ICONV_LIBRARY NAMES iconv REQUIRED)
  list(APPEND libs "${PDFPAGES_ICONV_LIBRARY}")
  foreach(lib IN LISTS PDFPAGES_POPPLER_SYSTEM_LIBRARIES)
    string(MAKE_C_IDENTIFIER "PDFPAGES_SYSTEM_${lib}_LIBRARY" var)
    find_library(${var} NAMES ${lib} REQUIRED)
    list(APPEND libs "${${var}}")
  endforeach()
  # poppler's DCT decoder uses libjpeg, which the project links anyway; name it after poppler.
  if(TARGET PkgConfig::JPEG)
    list(APPEND libs PkgConfig::JPEG)
  endif()
  set_property(TARGET PkgConfig::POPPLER APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${libs})
endfunction()
cmake_language(DEFER CALL _pdfpages_link_poppler_private_deps)
