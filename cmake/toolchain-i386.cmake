# A 32-bit i386 build on an amd64 machine with Debian's multilib compilers
# (g++-multilib): long, size_t and pointers are 32 bits, as on i386 and armhf.
# `scripts/test.sh i386` builds and tests the whole tree with it. It is a cross
# build (CMAKE_SYSTEM_NAME is set), so what runs during the build (texts_gen) is
# built for the build machine; the 32-bit programs still run here for the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Libraries come from the 32-bit folders (lib32, i386-linux-gnu), never the 64-bit ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(FIND_LIBRARY_USE_LIB32_PATHS ON)
