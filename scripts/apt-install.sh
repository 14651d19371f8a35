#!/usr/bin/env bash
# Installs the Debian packages named, as root or through sudo; nothing when none is
# named. The scripts that need packages decide what is missing and call this.
set -euo pipefail
[ "$#" -gt 0 ] || exit 0
echo "installing: $*"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
$sudo_cmd apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$@"
