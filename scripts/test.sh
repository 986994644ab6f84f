#!/bin/sh
# Installs what is missing, then builds and runs every test twice: once under
# AddressSanitizer and UndefinedBehaviorSanitizer, once as a plain build. The
# plain run comes last, so the output ends with its ctest summary.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

JOBS="$(nproc 2>/dev/null || echo 2)"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS"
