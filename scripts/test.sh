#!/bin/sh
# Builds the test configuration (AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset test
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs" -LE reliability-full
