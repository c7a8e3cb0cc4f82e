#!/bin/sh
# Builds the release configuration. The program ZR7700S is not part of the build yet:
# this builds the library libskarn.so, the simulated fiscal module and the benchmarks.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release
cmake --build --preset release -j "$jobs"
echo "Release build done in build/release. The program ZR7700S does not exist yet; nothing was started."
