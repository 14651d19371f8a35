#!/usr/bin/env bash
# Checks what gets installed: `cmake --install` and the Debian package from
# `cpack -G DEB` must hold the six programs and their man pages in English and
# Japanese, the package must name its maintainer, depend on libc and hold its
# copyright file and changelog, every man page must render without a warning, its
# programs must be hardened (scripts/check-hardening.sh), and lintian must find no
# error and no warning in it. Usage: scripts/check-install.sh [build-dir]
# (default: build, the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ "$build" = build ]; then
  bash scripts/build.sh release >/dev/null
else
  bash scripts/deps.sh
  cmake -S . -B "$build" >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
need=()
command -v lintian >/dev/null || need+=(lintian)
command -v groff >/dev/null || need+=(groff-base)  # the man pages are rendered to find their warnings
bash scripts/apt-install.sh ${need[@]+"${need[@]}"}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
programs=(MuPut MuGet MuErase MuList MuQuit zaurus-sim)
failed=0
fail() { echo "check-install: $*" >&2; failed=1; }

cmake --install "$build" --prefix "$tmp/root" >/dev/null
for p in "${programs[@]}"; do
  [ -x "$tmp/root/bin/$p" ] || fail "install tree: no program bin/$p"
  for dir in man1 ja/man1; do
    page="$tmp/root/share/man/$dir/$p.1.gz"
    if [ ! -f "$page" ]; then
      fail "install tree: no man page share/man/$dir/$p.1.gz"
    else
      # -k: the pages are UTF-8 (preconv reads them, as man does).
      warnings=$(gzip -dc "$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1) || true
      [ -z "$warnings" ] || fail "man page $dir/$p.1: $warnings"
    fi
  done
done
"$tmp/root/bin/zaurus-sim" --help >/dev/null || fail "the installed zaurus-sim does not run"
# An installed program finds its catalogue under the prefix: English in an English
# locale (made here with localedef, where it can be).
if localedef -i en_US -f UTF-8 "$tmp/en_US.UTF-8" >/dev/null 2>&1 || [ -d "$tmp/en_US.UTF-8/LC_MESSAGES" ]; then
  version=$(LOCPATH=$tmp LC_ALL=en_US.UTF-8 "$tmp/root/bin/MuQuit" --version 2>/dev/null) || true
  grep -q '^Not published under a licence yet' <<<"$version" ||
    fail "the installed MuQuit shows no English in an English locale: $version"
fi
docs=(copyright changelog.gz README.md.gz README.ja.md.gz guide.md.gz messages.md.gz)
for doc in "${docs[@]}"; do
  [ -f "$tmp/root/share/doc/zaurus-link/$doc" ] || fail "install tree: no share/doc/zaurus-link/$doc"
done
# What the programs find beside bin/: the English catalogue (and so English texts
# from the installed programs in an English locale); bash completion for each.
shared=(locale/en/LC_MESSAGES/zaurus-link.mo)
for p in "${programs[@]}"; do shared+=("bash-completion/completions/$p"); done
for file in "${shared[@]}"; do
  [ -f "$tmp/root/share/$file" ] || fail "install tree: no share/$file"
done

if ! log=$(cd "$build" && cpack -G DEB -B "$tmp/pkg" 2>&1); then
  echo "$log" >&2
  fail "cpack -G DEB failed"
  exit 1
fi
debs=("$tmp"/pkg/*.deb)
[ -f "${debs[0]}" ] || { fail "cpack made no .deb"; exit 1; }
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
for p in "${programs[@]}"; do
  grep -q " \./usr/bin/$p\$" <<<"$contents" || fail "package: no program usr/bin/$p"
  grep -q " \./usr/share/man/man1/$p\.1\.gz\$" <<<"$contents" || fail "package: no man page for $p"
  grep -q " \./usr/share/man/ja/man1/$p\.1\.gz\$" <<<"$contents" || fail "package: no Japanese man page for $p"
done
# The package's programs are the hardened ones (stripped, their dynamic symbols tell).
dpkg-deb -x "$deb" "$tmp/unpacked"
unpacked=()
for p in "${programs[@]}"; do unpacked+=("$tmp/unpacked/usr/bin/$p"); done
bash scripts/check-hardening.sh "${unpacked[@]}" >/dev/null || fail "package: its programs are not hardened"
grep -q '^libc6' <<<"$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//')" ||
  fail "package: Depends does not name libc6: $(dpkg-deb -f "$deb" Depends)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package: no Maintainer"
for doc in "${docs[@]}"; do
  grep -q " \./usr/share/doc/zaurus-link/$doc\$" <<<"$contents" || fail "package: no usr/share/doc/zaurus-link/$doc"
done
for file in "${shared[@]}"; do
  grep -q " \./usr/share/$file\$" <<<"$contents" || fail "package: no usr/share/$file"
done
# Errors and warnings fail the check; notes are shown.
if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then
  fail "lintian finds errors or warnings in the package:"$'\n'"$report"
elif grep -q '^[IP]:' <<<"$report"; then
  echo "check-install: lintian: $(grep -c '^[IP]:' <<<"$report") note(s):"$'\n'"$report" >&2
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "check-install: lintian finds no error and no warning; $(basename "$deb") and the install tree hold ${programs[*]}, their man pages in English and Japanese, copyright, changelog, READMEs, guide, messages, catalogue and completions"
