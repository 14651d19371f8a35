#!/usr/bin/env bash
# Installs the Debian packages named, as root or through sudo; nothing when none is
# named. The scripts that need packages decide what is missing and call this. apt's
# own output is shown only when it fails.
set -euo pipefail
[ "$#" -gt 0 ] || exit 0
echo "installing: $*"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { $sudo_cmd apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$@"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "apt-install: installing $* failed" >&2
  exit 1
fi
