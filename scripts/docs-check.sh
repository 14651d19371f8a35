#!/usr/bin/env bash
# Renders every man page, English (man/*.1) and Japanese (man/ja/*.1), as man does
# (UTF-8 read through preconv) for a UTF-8 terminal and for the C locale's ASCII,
# and fails on any warning groff gives. groff breaks a line only at a blank: in a
# Japanese line, \: marks where it may break. Exit 77 (skipped) without groff.
set -uo pipefail
cd "$(dirname "$0")/.."
command -v groff >/dev/null || { echo "docs-check: groff is not installed" >&2; exit 77; }
status=0
for page in man/*.1 man/ja/*.1; do
  for device in utf8 ascii; do
    warnings=$(LC_ALL=C.UTF-8 groff -k -man -T"$device" -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
      echo "docs-check: $page (-T$device):"$'\n'"$warnings" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "docs-check: every man page renders without a warning"
exit "$status"
