// Whether this build runs much slower than a native optimised one: under a sanitizer, or on ARM,
// where the suite runs under emulation. Long-running tests scale their work down there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__arm__) || defined(__aarch64__)
#define PDFPAGES_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PDFPAGES_SLOW_BUILD 1
#endif
#endif

#ifdef PDFPAGES_SLOW_BUILD
inline constexpr bool kSlowBuild = true;
#else
inline constexpr bool kSlowBuild = false;
#endif
