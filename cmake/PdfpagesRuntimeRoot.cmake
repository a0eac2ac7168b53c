# The device's stand-in for the tests of the standalone builds: a runtime root whose system/fonts
# holds fonts from Debian's packages under the names Android gives its own (see the table below),
# and, for the 32-bit ARM build, the loader, the C library, libm, libdl and the test programs' C++
# runtime. Programs run in it through tools/device-run, under qemu: for the ARM build every test
# program, with Debian's armhf libraries hidden, so that the add-on finds nothing but what it
# carries inside and what the device has; for the native build the font test only.
#
# Sets PDFPAGES_DEVICE_ROOT, PDFPAGES_DEVICE_EMULATOR (tools/device-run with the root) and
# PDFPAGES_DEVICE_FONTS_FALLBACKS (a second fonts folder, below); in the ARM build, makes the
# emulator that of every test program defined after the include.

set(PDFPAGES_DEVICE_ROOT "${CMAKE_BINARY_DIR}/device-root")
set(PDFPAGES_DEVICE_EMULATOR "${PROJECT_SOURCE_DIR}/tools/device-run" "${PDFPAGES_DEVICE_ROOT}")
file(REMOVE_RECURSE "${PDFPAGES_DEVICE_ROOT}")
file(MAKE_DIRECTORY "${PDFPAGES_DEVICE_ROOT}/system/fonts")

# The runtime that the cross compiler links against, loader and C library from one package.
set(_pdfpages_runtime ld-linux-armhf.so.3 libc.so.6 libm.so.6 libdl.so.2 libstdc++.so.6
    libgcc_s.so.1)
if(NOT CMAKE_CROSSCOMPILING)
  set(_pdfpages_runtime "")
endif()
foreach(name IN LISTS _pdfpages_runtime)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The cross compiler's ${name} was not found (got '${path}')")
  endif()
  file(REAL_PATH "${path}" path)
  configure_file("${path}" "${PDFPAGES_DEVICE_ROOT}/lib/${name}" COPYONLY)
endforeach()
# The loader reads this cache instead of the build machine's, which lists Debian's libraries.
if(CMAKE_CROSSCOMPILING)
  file(WRITE "${PDFPAGES_DEVICE_ROOT}/etc/ld.so.cache" "")
endif()

# Android's file name, and the Debian font standing in for it, under /usr/share/fonts
# (tools/setup.sh installs them). Noto Mono descends from Droid Sans Mono; Noto Sans Symbols and
# Symbols 2 are the full fonts of which Android has subsets; Debian's Noto Sans CJK and Noto Serif
# CJK collections have the faces Japanese, Korean, Simplified and Traditional Chinese in the order
# of Android's.
set(_pdfpages_common_fonts
  NotoSerif-Regular.ttf    truetype/noto/NotoSerif-Regular.ttf
  NotoSerif-Bold.ttf       truetype/noto/NotoSerif-Bold.ttf
  NotoSerif-Italic.ttf     truetype/noto/NotoSerif-Italic.ttf
  NotoSerif-BoldItalic.ttf truetype/noto/NotoSerif-BoldItalic.ttf
  DroidSansMono.ttf        truetype/noto/NotoMono-Regular.ttf
  NotoSansSymbols-Regular-Subsetted.ttf  truetype/noto/NotoSansSymbols-Regular.ttf
  NotoSansSymbols-Regular-Subsetted2.ttf truetype/noto/NotoSansSymbols2-Regular.ttf
  NotoSansCJK-Regular.ttc  opentype/noto/NotoSansCJK-Regular.ttc)
# The root's folder stands in for Android 9 to 11: static Roboto faces, both CJK fonts.
set(_pdfpages_fonts ${_pdfpages_common_fonts}
  Roboto-Regular.ttf    truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  Roboto-Bold.ttf       truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf
  Roboto-Italic.ttf     truetype/roboto/unhinted/RobotoTTF/Roboto-Italic.ttf
  Roboto-BoldItalic.ttf truetype/roboto/unhinted/RobotoTTF/Roboto-BoldItalic.ttf
  NotoSerifCJK-Regular.ttc opentype/noto/NotoSerifCJK-Regular.ttc)
# A second folder, laid over the first (PDFPAGES_DEVICE_FONTS, tools/device-run) for the fallbacks
# of other versions: Roboto as one variable font under the old name, without its static bold and
# italic files (Android 12 and later; Inter's variable font has named instances as Roboto's does),
# and Noto Sans CJK without Noto Serif CJK (Android 7 and 8).
set(PDFPAGES_DEVICE_FONTS_FALLBACKS "${CMAKE_BINARY_DIR}/device-fonts-fallbacks")
file(REMOVE_RECURSE "${PDFPAGES_DEVICE_FONTS_FALLBACKS}")
set(_pdfpages_fallback_fonts ${_pdfpages_common_fonts}
  Roboto-Regular.ttf       truetype/inter-vf/Inter.var.ttf)

# Hard links where the build tree and /usr/share/fonts share a file system (the CJK collections
# are 19 and 26 MB), copies elsewhere.
foreach(_pdfpages_folder "${PDFPAGES_DEVICE_ROOT}/system/fonts" "${PDFPAGES_DEVICE_FONTS_FALLBACKS}")
  if(_pdfpages_folder STREQUAL PDFPAGES_DEVICE_FONTS_FALLBACKS)
    set(_pdfpages_list ${_pdfpages_fallback_fonts})
  else()
    set(_pdfpages_list ${_pdfpages_fonts})
  endif()
  file(MAKE_DIRECTORY "${_pdfpages_folder}")
  while(_pdfpages_list)
    list(POP_FRONT _pdfpages_list name source)
    set(source "/usr/share/fonts/${source}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "${source} is missing: tools/setup.sh installs the stand-in fonts")
    endif()
    file(CREATE_LINK "${source}" "${_pdfpages_folder}/${name}" COPY_ON_ERROR)
  endwhile()
endforeach()

if(CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PDFPAGES_DEVICE_EMULATOR})
endif()
