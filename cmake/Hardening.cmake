# The hardening Debian builds its packages with (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified libc calls, a strong stack
# protector, stack clash protection, format strings checked, position-independent
# programs, and the relocations read-only before main (RELRO with BIND_NOW).
# On by default, so that the programs people build and the package are the same;
# the sanitizer and fuzz builds bring their own instrumentation and leave it off.
# scripts/check-hardening.sh checks the built programs and compares these flags
# with the machine's dpkg-buildflags.
if(ZL_SANITIZE OR ZL_FUZZ)
  set(zl_harden_default OFF)
else()
  set(zl_harden_default ON)
endif()
option(ZL_HARDEN "Build with the distribution's hardening flags" ${zl_harden_default})
if(NOT ZL_HARDEN)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE zl_pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "ZL_HARDEN: the compiler cannot link position-independent programs (-DZL_HARDEN=OFF builds without)")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
# Fortified calls need the optimiser's view of buffer sizes: not in a Debug build.
# -U first: some compilers define _FORTIFY_SOURCE on their own.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  message(STATUS "ZL_HARDEN: a Debug build is not optimised, so its libc calls are not fortified")
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
