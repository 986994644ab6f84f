#!/bin/sh
# Installs what is missing, builds the library and the example client (no
# tests, no benchmarks), and runs one measurement on the simulated device
# described by examples/simple_client.ini.
set -eu
cd "$(dirname "$0")/.."

sh scripts/install-deps.sh build

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZK_BUILD_TESTS=OFF -DZK_BUILD_BENCHMARKS=OFF
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target simple_client
exec build/bin/simple_client examples/simple_client.ini 100
