#!/usr/bin/env bash
# Checks that a machine without msgfmt (gettext) still builds the programs: the
# configure step says that the English catalogue is left out, the build makes no
# catalogue, and the programs run. It hides msgfmt behind a PATH of links to
# everything else, in a build folder of its own that it removes.
#   scripts/check-without-msgfmt.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/zl-no-msgfmt.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/path"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for program in "$dir"/*; do
    [ -x "$program" ] && [ ! -e "$work/path/${program##*/}" ] && ln -s "$program" "$work/path/"
  done
done
rm -f "$work/path/msgfmt"
# CMake's own search of the system folders is off, so only that PATH is searched.
log=$(PATH=$work/path cmake -S . -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF 2>&1) ||
  { echo "$log" >&2; echo "check-without-msgfmt: configuring failed" >&2; exit 1; }
grep -q 'msgfmt not found: building without the English catalogue' <<<"$log" ||
  { echo "$log" >&2; echo "check-without-msgfmt: the configure step does not say that the catalogue is left out" >&2; exit 1; }
PATH=$work/path cmake --build "$work/build" -j"${JOBS:-$(nproc)}" >/dev/null
[ ! -e "$work/build/share/locale" ] || { echo "check-without-msgfmt: a catalogue was made without msgfmt" >&2; exit 1; }
"$work/build/bin/MuQuit" --version >/dev/null 2>&1 || { echo "check-without-msgfmt: the programs built do not run" >&2; exit 1; }
echo "check-without-msgfmt: built without msgfmt, without the English catalogue, and said so"
