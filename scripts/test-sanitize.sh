#!/usr/bin/env bash
# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
exec bash "$(dirname "$0")/test.sh" sanitize
