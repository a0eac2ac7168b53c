# pdfpages_pkg_check_host_modules(<pkg_check_modules arguments>)
#
# What runs on the build machine beside the add-on (the tool's libfuse and HTTP server, the tests'
# libcurl) comes from the build machine's own pkg-config path, also in a standalone build, where
# pkg-config otherwise sees the dependency prefix only and answers for static linking (GnuTLS's
# private libraries, say, which the build machine has as shared libraries only).
macro(pdfpages_pkg_check_host_modules)
  if(PDFPAGES_STANDALONE)
    set(_pdfpages_prefix_pkg_config_libdir "$ENV{PKG_CONFIG_LIBDIR}")
    if(PDFPAGES_HOST_PKG_CONFIG_LIBDIR)
      set(ENV{PKG_CONFIG_LIBDIR} "${PDFPAGES_HOST_PKG_CONFIG_LIBDIR}")
    else()
      unset(ENV{PKG_CONFIG_LIBDIR})  # pkg-config's own default path
    endif()
    set(PKG_CONFIG_ARGN "")  # hides the cache's --static until unset below
  endif()
  pkg_check_modules(${ARGN})
  if(PDFPAGES_STANDALONE)
    set(ENV{PKG_CONFIG_LIBDIR} "${_pdfpages_prefix_pkg_config_libdir}")
    unset(PKG_CONFIG_ARGN)
  endif()
endmacro()
