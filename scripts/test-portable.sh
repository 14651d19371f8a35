#!/usr/bin/env bash
# The whole suite once more with the PC-file layer that makes POSIX calls only
# (-DZL_PORTABLE_FILES=ON), as on a system without Linux's own calls, in
# build-portable. The tests of Linux's calls skip there; the rest must hold.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B build-portable -DBUILD_TESTING=ON -DZL_PORTABLE_FILES=ON >/dev/null
cmake --build build-portable -j"$jobs"
ctest --test-dir build-portable --output-on-failure -j"$jobs" --timeout 120
