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
    "copy files between a PC and a ZAURUS handheld over a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "These tools let a PC back up, restore and tidy the files stored on a ZAURUS\n\
handheld: with the handheld in its PC-link mode and connected by an\n\
RS-232 cable or a USB-serial adapter, MuPut sends PC files to it, MuGet fetches\n\
its files into PC files, MuErase deletes files on it, MuList lists them (and\n\
can save the listing as a list of names for the others), and MuQuit ends its\n\
PC link.\n\
.\n\
The handheld's names and texts are Shift-JIS; in a UTF-8 locale they are\n\
converted for the command line, the PC's file names and the terminal.\n\
zaurus-sim simulates the handheld on a pseudo-terminal, for trying the tools\n\
without one.")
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
