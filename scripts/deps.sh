#!/usr/bin/env bash
# Installs what building and testing need, when the machine lacks it (Debian).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v gzip >/dev/null || need+=(gzip)
command -v msgfmt >/dev/null || need+=(gettext)       # the English catalogue
command -v localedef >/dev/null && [ -d /usr/share/i18n/locales ] || need+=(locales)  # the English tests make en_US.UTF-8
[ -f /usr/share/bash-completion/bash_completion ] || need+=(bash-completion)  # the completion tests load it
command -v setfacl >/dev/null || need+=(acl)  # the ACL cases of tests/pc_files_test.cc
bash "$(dirname "$0")/apt-install.sh" ${need[@]+"${need[@]}"}
