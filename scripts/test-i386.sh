#!/usr/bin/env bash
# The whole test suite once more as a 32-bit i386 build, in build-i386: long and
# pointers are 32 bits there, as on i386 and armhf. On amd64 it builds with -m32
# (Debian's g++-multilib) and its own -m32 GoogleTest from /usr/src/googletest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
build=build-i386
gtest="$build/googletest"

need=()
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# The compilers can make and link a 32-bit C++ program, or multilib is missing.
probe() { printf '#include <string>\nint main() { return std::string("x").size() - 1; }\n' |
  g++ -m32 -x c++ - -o /dev/null 2>/dev/null; }
probe || need+=(g++-multilib)
bash "$(dirname "$0")/apt-install.sh" ${need[@]+"${need[@]}"}

toolchain="$PWD/cmake/toolchain-i386.cmake"
# GoogleTest for -m32, built once into the build folder.
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/install" \
    -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$gtest/build" -j"$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_TESTING=ON \
  -DCMAKE_PREFIX_PATH="$PWD/$gtest/install" >/dev/null
cmake --build "$build" -j"$jobs"
# Every program is a 32-bit one, or the run proves nothing.
for program in MuPut MuGet MuErase MuList MuQuit zaurus-sim; do
  od -An -tx1 -j4 -N1 "$build/bin/$program" | grep -q ' 01' ||
    { echo "$build/bin/$program is not a 32-bit program" >&2; exit 1; }
done
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 120
