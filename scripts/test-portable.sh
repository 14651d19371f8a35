#!/usr/bin/env bash
# The whole suite with the PC-file layer of POSIX calls only.
exec bash "$(dirname "$0")/test.sh" portable
