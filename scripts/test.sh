#!/bin/sh
# Installs what is missing, then builds and runs every test three times: under
# AddressSanitizer with UndefinedBehaviorSanitizer, under ThreadSanitizer, and
# as a plain build. The plain run comes last, so the output ends with its
# ctest summary.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

JOBS="$(nproc 2>/dev/null || echo 2)"

# build_and_test <build dir> <cmake arguments...>
build_and_test() {
  dir="$1"
  shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_BUILD_BENCHMARKS=OFF

TSAN="-fsanitize=thread"
build_and_test build-tsan -DCMAKE_BUILD_TYPE=Debug -DZK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$TSAN" -DCMAKE_CXX_FLAGS="$TSAN" -DCMAKE_EXE_LINKER_FLAGS="$TSAN" \
  -DCMAKE_SHARED_LINKER_FLAGS="$TSAN" -DCMAKE_MODULE_LINKER_FLAGS="$TSAN"

build_and_test build -DCMAKE_BUILD_TYPE=Release
