#!/usr/bin/env bash
# Builds and runs the whole test suite with CTest, for each preset named (default:
# release, in build/; see scripts/build.sh for the others):
#   bash scripts/test.sh                        the programs as they ship
#   bash scripts/test.sh sanitize i386 portable the same suite in those builds
# $JOBS: parallel jobs (default: the cores this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
for preset in "${@:-release}"; do
  case $preset in fuzz | lint) echo "scripts/test.sh: $preset has no tests to run: fuzz/run.sh, scripts/lint.sh" >&2; exit 2 ;; esac
  bash scripts/build.sh "$preset"
  ctest --preset "$preset" -j"$jobs"
done
