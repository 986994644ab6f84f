#!/bin/sh
# Installs what is missing, builds the library and the example client, and
# runs one measurement on the simulated device described by
# examples/simple_client.ini.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target simple_client
cd build/bin
exec ./simple_client simple_client.ini 100
