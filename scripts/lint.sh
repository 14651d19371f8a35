#!/usr/bin/env bash
# The lint: clang-tidy with .clang-tidy's checks over common/, tools/ and sim/,
# and clang-format --dry-run with .clang-format over every C++ file.
#   scripts/lint.sh           both
#   scripts/lint.sh tidy      clang-tidy only
#   scripts/lint.sh format    clang-format only
# Exits 1 when either finds anything; every finding is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
parts="${*:-tidy format}"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
build=build-lint

status=0
if [[ " $parts " == *" tidy "* ]]; then
  # The lint preset: its compile commands, and the sources that the build writes
  # (the texts table), which must exist before they are read.
  JOBS=$jobs bash scripts/build.sh lint texts_table >/dev/null
  mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
                       grep -E "^$PWD/(common|tools|sim)/" | sort -u)
  out="$build/tidy"
  rm -rf "$out" && mkdir -p "$out"
  printf '%s\n' "${files[@]}" | xargs -P"$jobs" -I{} sh -c \
    'clang-tidy -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 || echo "$2" >>"$3/failed"' \
    sh "$build" {} "$out"
  for f in "${files[@]}"; do
    grep -v -e '^[0-9]* warnings\{0,1\} generated\.$' -e '^Suppressed [0-9]* warnings' \
      -e '^Use -header-filter=' "$out/$(echo "$f" | tr / _).log" || true
  done
  if [ -s "$out/failed" ]; then
    echo "lint: clang-tidy found faults in $(wc -l <"$out/failed") of ${#files[@]} files" >&2
    status=1
  else
    echo "lint: clang-tidy: ${#files[@]} files clean"
  fi
fi
if [[ " $parts " == *" format "* ]]; then
  command -v clang-format >/dev/null || bash scripts/apt-install.sh clang-format
  mapfile -t sources < <(git ls-files '*.cc' '*.h')
  if clang-format --dry-run -Werror "${sources[@]}"; then
    echo "lint: clang-format: ${#sources[@]} files as .clang-format has them"
  else
    echo "lint: clang-format would change the files named above (clang-format -i to apply)" >&2
    status=1
  fi
fi
exit "$status"
