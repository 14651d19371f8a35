#!/usr/bin/env bash
# Builds one preset of CMakePresets.json in its own folder, after installing what
# it needs (scripts/deps.sh, then the preset's own packages, all through
# scripts/apt-install.sh).
#   scripts/build.sh PRESET [TARGET ...]     default: every target of the preset
#     release    build/           the programs as they ship (hardened) and the tests
#     sanitize   build-asan/      AddressSanitizer and UndefinedBehaviorSanitizer
#     i386       build-i386/      32-bit, cross-built with -m32 (g++-multilib)
#     portable   build-portable/  the PC-file layer of POSIX calls only
#     fuzz       build-fuzz/      the libFuzzer targets (clang++)
#     lint       build-lint/      the compile commands clang-tidy reads
# $JOBS: parallel jobs (default: the cores this process may use).
# scripts/test.sh runs a preset's tests after this; fuzz/run.sh and scripts/lint.sh
# build through it.
set -euo pipefail
cd "$(dirname "$0")/.."
presets="release sanitize i386 portable fuzz lint"
if [ $# -lt 1 ] || [[ " $presets " != *" $1 "* ]]; then
  echo "usage: scripts/build.sh PRESET [TARGET ...]   PRESET: ${presets// /, }" >&2
  exit 2
fi
preset=$1
shift
jobs=${JOBS:-$(nproc)}

bash scripts/deps.sh
# Whether the compiler ($1) can make and link a program with the flags that follow.
links() {
  local cxx=$1
  shift
  printf '%s\n' '#include <string>' 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    '#ifndef FUZZ' 'int main() { return static_cast<int>(std::string("x").size()) - 1; }' '#endif' |
    "$cxx" "$@" -x c++ - -o /dev/null 2>/dev/null
}
need=()
case $preset in
  i386)
    [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)  # GoogleTest's source, built -m32 below
    links g++ -m32 || need+=(g++-multilib) ;;
  fuzz)
    if ! command -v clang++ >/dev/null; then need+=(clang libclang-rt-dev)
    elif ! links clang++ -DFUZZ -fsanitize=fuzzer,address,undefined; then need+=(libclang-rt-dev); fi ;;
  lint)
    command -v clang-tidy >/dev/null || need+=(clang-tidy)
    command -v clang-format >/dev/null || need+=(clang-format) ;;
esac
bash scripts/apt-install.sh ${need[@]+"${need[@]}"}

if [ "$preset" = i386 ]; then
  # GoogleTest for -m32, built once into the build folder (the preset's prefix path).
  gtest=build-i386/googletest
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i386.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/install" \
      -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
    cmake --build "$gtest/build" -j"$jobs" >/dev/null
    cmake --install "$gtest/build" >/dev/null
  fi
fi

if [ "$preset" = i386 ] && [ -f build-i386/CMakeCache.txt ] &&
  ! grep -qs 'CMAKE_CROSSCOMPILING "TRUE"' build-i386/CMakeFiles/*/CMakeSystem.cmake; then
  # Configured before the toolchain made it a cross build: CMake keeps a system's
  # name once found, so that build folder starts again (its GoogleTest stays).
  rm -rf build-i386/CMakeCache.txt build-i386/CMakeFiles
fi
cmake --preset "$preset" >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build --preset "$preset" -j"$jobs" ${targets[@]+"${targets[@]}"}

if [ "$preset" = i386 ] && [ $# -eq 0 ]; then
  # Every program is a 32-bit one, or the tests prove nothing; the texts table's
  # generator is the build machine's, as in any cross build.
  elf_class() { od -An -tx1 -j4 -N1 "$1" | tr -d ' '; }
  for program in MuPut MuGet MuErase MuList MuQuit zaurus-sim; do
    [ "$(elf_class "build-i386/bin/$program")" = 01 ] ||
      { echo "build-i386/bin/$program is not a 32-bit program" >&2; exit 1; }
  done
  [ "$(elf_class build-i386/build-machine/bin/texts_gen)" = "$(elf_class "$(command -v cmake)")" ] ||
    { echo "build-i386/build-machine/bin/texts_gen is not a program of the build machine" >&2; exit 1; }
fi
