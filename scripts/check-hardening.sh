#!/usr/bin/env bash
# Checks that programs are built hardened, as Debian builds its packages: each is
# position-independent (PIE), has its relocations read-only (RELRO) and bound at
# start (BIND_NOW), calls the stack protector and fortified libc functions
# (__*_chk). Given a build folder, it checks the six programs in its bin/ and, from
# its compile_commands.json, that every source was compiled with each hardening
# flag that dpkg-buildflags gives with hardening=+all (where dpkg-buildflags is).
#   scripts/check-hardening.sh BUILD_DIR
#   scripts/check-hardening.sh PROGRAM ...
# Prints one line per program; exits 1 when anything is missing.
set -euo pipefail
programs=(MuPut MuGet MuErase MuList MuQuit zaurus-sim)
if [ $# -eq 0 ]; then
  echo "usage: $0 BUILD_DIR | PROGRAM ..." >&2
  exit 2
fi
command -v readelf >/dev/null || bash "$(dirname "$0")/apt-install.sh" binutils
failed=0
fail() { echo "check-hardening: $*" >&2; failed=1; }

files=("$@")
build=
if [ $# -eq 1 ] && [ -d "$1" ]; then
  build=$1
  files=()
  for p in "${programs[@]}"; do files+=("$build/bin/$p"); done
fi

for file in "${files[@]}"; do
  [ -f "$file" ] || { fail "$file: no such program"; continue; }
  header=$(readelf -hW "$file")
  dynamic=$(readelf -dW "$file")
  segments=$(readelf -lW "$file")
  symbols=$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" {print $8}' | sed 's/@.*//')
  missing=()
  grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || missing+=(PIE)
  grep -q 'GNU_RELRO' <<<"$segments" || missing+=(RELRO)
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || missing+=(BIND_NOW)
  grep -qx '__stack_chk_fail' <<<"$symbols" || missing+=("stack protector")
  fortified=$(grep -Ec '^__.*_chk$' <<<"$symbols" || true)
  [ "$fortified" -gt 0 ] || missing+=("fortified calls")
  if [ ${#missing[@]} -gt 0 ]; then
    fail "$file: no $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
  else
    echo "hardened: $(basename "$file"): PIE, RELRO, BIND_NOW, stack protector, $fortified fortified call(s)"
  fi
done

if [ -n "$build" ]; then
  commands=$build/compile_commands.json
  if [ ! -f "$commands" ]; then
    fail "$commands: none (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)"
  else
    # The hardening part of the distribution's flags; the rest (-g, -O2, file
    # prefix maps) is the build type's business.
    flags="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security"
    if command -v dpkg-buildflags >/dev/null; then
      flags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
      flags="$flags $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
      flags="$flags -fstack-clash-protection"  # asked for on every architecture that has it
    fi
    wanted=$(tr ' ' '\n' <<<"$flags" | grep -E '^(-D_FORTIFY_SOURCE=|-fstack-protector|-fstack-clash-protection|-fcf-protection|-mbranch-protection|-Wformat|-Werror=format)' | sort -u)
    mapfile -t lines < <(grep -E '^ *"command": ' "$commands" | grep -E '/(common|tools|sim)/[^ ]*\.cc"' || true)
    [ ${#lines[@]} -gt 0 ] || fail "$commands: no compile command of common/, tools/ or sim/"
    for flag in $wanted; do
      without=$(printf '%s\n' "${lines[@]}" | grep -cv -- " $flag " || true)
      [ "$without" -eq 0 ] || fail "$without of ${#lines[@]} sources compiled without $flag"
    done
    [ "$failed" -ne 0 ] || echo "hardened: ${#lines[@]} sources compiled with $(echo $wanted)"
  fi
fi
exit "$failed"
