#!/usr/bin/env bash
# The whole suite as a 32-bit i386 build: long and pointers are 32 bits there.
exec bash "$(dirname "$0")/test.sh" i386
