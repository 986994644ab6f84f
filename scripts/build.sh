#!/bin/sh
# Builds everything `cmake --install` installs, in a Release build without
# tests and benchmarks: the build target `deliverables` (the library, the
# transport modules, the blob plug-in, the example clients and the program
# tessel2vantorix with its recording check). The run script builds with
# it, and the install test follows it before it installs.
#
#   sh scripts/build.sh [build dir]      (default: build)
#
# JOBS sets the number of parallel build jobs (default: all cores).
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZK_BUILD_TESTS=OFF -DZK_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j "$jobs" --target deliverables
