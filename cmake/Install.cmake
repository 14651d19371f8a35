# What `cmake --install` puts where (GNUInstallDirs: bin/, share/man/man1/), and the
# Debian package that `cpack -G DEB` makes of it.
install(TARGETS MuPut MuGet MuErase MuList MuQuit zaurus-sim
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zaurus-link)
set(CPACK_PACKAGE_VENDOR "ZaurusLink")
set(CPACK_PACKAGE_CONTACT "ZaurusLink maintainers <maintainers@users.noreply.c-seed-e4f8ed38.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "file transfer with a ZAURUS handheld over a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "MuPut, MuGet, MuErase, MuList and MuQuit send, fetch, delete and list the\n\
files of a ZAURUS handheld in its PC-link mode over an RS-232 cable or a\n\
USB-serial adapter, and end its PC link. Names and texts are Shift-JIS on the\n\
handheld; in a UTF-8 locale they are converted for the command line, the PC's\n\
file names and the terminal. zaurus-sim simulates the handheld on a\n\
pseudo-terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# libc6 also brings iconv's CP932 module.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
