# Android build: finds the NDK and hands over to the NDK's own toolchain file, which does all the
# work (clang, the sysroot of the chosen API level, the C++ runtime, the linker flags).
#
# The NDK is taken from, in this order: the cache variable ANDROID_NDK, then the environment
# variables ANDROID_NDK_ROOT (the one docs/android.md names, so it wins over an older setting of
# another), ANDROID_NDK_HOME and ANDROID_NDK. Builds that pass the NDK's
# toolchain file directly (Gradle, or -DCMAKE_TOOLCHAIN_FILE=<ndk>/build/cmake/android.toolchain.cmake)
# need none of this file; they set the variables below themselves.
#
# Defaults, each overridable with -D: armeabi-v7a, API level 24, the static C++ runtime (so the
# add-on carries its own libc++ and exports none of it).

if(NOT PDFPAGES_ANDROID_NDK)
  if(ANDROID_NDK)
    set(PDFPAGES_ANDROID_NDK "${ANDROID_NDK}")
  else()
    foreach(var ANDROID_NDK_ROOT ANDROID_NDK_HOME ANDROID_NDK)
      if(NOT "$ENV{${var}}" STREQUAL "")
        set(PDFPAGES_ANDROID_NDK "$ENV{${var}}")
        break()
      endif()
    endforeach()
  endif()
endif()
if(NOT PDFPAGES_ANDROID_NDK
   OR NOT EXISTS "${PDFPAGES_ANDROID_NDK}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR "No Android NDK found: set ANDROID_NDK_ROOT (or ANDROID_NDK_HOME, "
                      "ANDROID_NDK, -DANDROID_NDK=) to the NDK's directory, the one holding "
                      "build/cmake/android.toolchain.cmake. Tried: '${PDFPAGES_ANDROID_NDK}'")
endif()

if(NOT ANDROID_ABI)
  set(ANDROID_ABI armeabi-v7a)
endif()
if(NOT ANDROID_PLATFORM)
  set(ANDROID_PLATFORM android-24)
endif()
if(NOT ANDROID_STL)
  set(ANDROID_STL c++_static)
endif()

include("${PDFPAGES_ANDROID_NDK}/build/cmake/android.toolchain.cmake")

# try_compile projects read this file again without the cache; hand them the NDK found here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PDFPAGES_ANDROID_NDK)
