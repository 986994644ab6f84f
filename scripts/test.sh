#!/bin/sh
# Installs what is missing, then builds and runs the tests three times: every
# test under AddressSanitizer with UndefinedBehaviorSanitizer, the tests that
# start threads (label "threads") under ThreadSanitizer, and every test in a
# plain Release build, which also runs the example client. The plain run comes
# last, so the output ends with its ctest summary.
set -eu
cd "$(dirname "$0")/.."

sh scripts/install-deps.sh

JOBS="$(nproc 2>/dev/null || echo 2)"

# build_and_test <build dir> <target> <ctest arguments> <cmake arguments...>
build_and_test() {
  dir="$1"
  target="$2"
  selection="$3"
  shift 3
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$JOBS" --target "$target"
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" $selection
}

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-asan all "" \
  -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_BUILD_BENCHMARKS=OFF

TSAN="-fsanitize=thread"
build_and_test build-tsan thread_tests "-L threads" \
  -DCMAKE_BUILD_TYPE=Debug -DZK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$TSAN" -DCMAKE_CXX_FLAGS="$TSAN" -DCMAKE_EXE_LINKER_FLAGS="$TSAN" \
  -DCMAKE_SHARED_LINKER_FLAGS="$TSAN" -DCMAKE_MODULE_LINKER_FLAGS="$TSAN"

build_and_test build all "" -DCMAKE_BUILD_TYPE=Release
