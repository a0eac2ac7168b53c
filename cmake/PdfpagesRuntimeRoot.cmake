# The device's stand-in for the tests of the standalone builds: a runtime root whose system/fonts
# holds fonts from Debian's packages under the names Android gives its own (see the table below),
# and, for the 32-bit ARM build, the loader, the C library, libm, libdl and the test programs' C++
# runtime. Programs run in it through tools/device-run, under qemu: for the ARM build every test
# program, with Debian's armhf libraries hidden, so that the add-on finds nothing but what it
# carries inside and what the device has; for the native build the font test only.
#
# Sets PDFPAGES_DEVICE_ROOT and PDFPAGES_DEVICE_EMULATOR (tools/device-run with the root); in
# the ARM build, makes that the emulator of every test program defined after the include.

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

# Android's file name, and the Debian font standing in for it (tools/setup.sh installs them).
# Noto Mono descends from Droid Sans Mono; Noto Sans Symbols and Symbols 2 are the full fonts of
# which Android has subsets.
set(_pdfpages_fonts
  Roboto-Regular.ttf    roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  Roboto-Bold.ttf       roboto/unhinted/RobotoTTF/Roboto-Bold.ttf
  Roboto-Italic.ttf     roboto/unhinted/RobotoTTF/Roboto-Italic.ttf
  Roboto-BoldItalic.ttf roboto/unhinted/RobotoTTF/Roboto-BoldItalic.ttf
  NotoSerif-Regular.ttf    noto/NotoSerif-Regular.ttf
  NotoSerif-Bold.ttf       noto/NotoSerif-Bold.ttf
  NotoSerif-Italic.ttf     noto/NotoSerif-Italic.ttf
  NotoSerif-BoldItalic.ttf noto/NotoSerif-BoldItalic.ttf
  DroidSansMono.ttf        noto/NotoMono-Regular.ttf
  NotoSansSymbols-Regular-Subsetted.ttf  noto/NotoSansSymbols-Regular.ttf
  NotoSansSymbols-Regular-Subsetted2.ttf noto/NotoSansSymbols2-Regular.ttf)
while(_pdfpages_fonts)
  list(POP_FRONT _pdfpages_fonts name source)
  set(source "/usr/share/fonts/truetype/${source}")
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "${source} is missing: tools/setup.sh installs the stand-in fonts")
  endif()
  configure_file("${source}" "${PDFPAGES_DEVICE_ROOT}/system/fonts/${name}" COPYONLY)
endwhile()

if(CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PDFPAGES_DEVICE_EMULATOR})
endif()
