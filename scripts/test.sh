#!/bin/sh
# Installs what is missing, checks the include floors and the formatting,
# then builds and tests in three stages: a plain gcc Release build of what the
# project ships with warnings as errors, with the example client run as a
# test; the tests that start threads (label "threads") under ThreadSanitizer;
# and every program but the benchmarks, and every test, under
# AddressSanitizer with UndefinedBehaviorSanitizer. The full sanitizer run
# comes last, so the output ends with its ctest summary.
set -eu
cd "$(dirname "$0")/.."

sh scripts/install-deps.sh

# Seconds, before anything builds.
sh scripts/check-floors.sh
sh scripts/check-config-keys.sh
sh scripts/check-format.sh

# JOBS sets the number of parallel build jobs (default: all cores).
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
# Many tests spend much of their time waiting (for a device thread, a
# timeout, a child program): twice as many tests as cores keep the cores
# busy.
TEST_JOBS=$((JOBS * 2))

# New build folders use Ninja: it compiles a program's files while the
# libraries it links are still being built and has no per-program scanning
# step, so two cores stay busy to the end. Existing folders keep their
# generator.
CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
export CMAKE_GENERATOR

# build_and_test <build dir> <target> <ctest arguments> <cmake arguments...>
build_and_test() {
  dir="$1"
  target="$2"
  selection="$3"
  shift 3
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$JOBS" --target "$target"
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" --output-on-failure -j "$TEST_JOBS" $selection
}

# The sanitizer builds keep line tables only: enough for the reports' stack
# traces, and a third quicker to compile and link than full debug data. The
# test programs' own code keeps none (a tenth off its compile): a report
# names their functions without file and line.
DEBUG_INFO="-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZK_TEST_DEBUG_INFO=OFF"
# clang builds the sanitizer stages: it compiles instrumented code about a
# quarter faster than gcc, and its sanitizers check a little more (enum
# values, for one). The Release stage keeps gcc, the compiler of the README's
# main job, so both compilers see the code warning-free.
CLANG="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
# lld links the sanitizer stages' programs, each with the instrumented static
# floor libraries, several times faster than the default linker. It takes
# archive members whatever their order, so --warn-backrefs, made an error,
# refuses a library named before an archive that calls it, as the default
# linker would. The plain stage links what ships with the default linker.
LLD="-fuse-ld=lld -Wl,--warn-backrefs -Wl,--fatal-warnings"

# What the project ships, with the example and the benchmarks, in a gcc
# Release build where no warning passes; the example's run is its test.
# Every stage compiles in unity batches (cmake/UnityBuild.cmake), which reads
# the Qt, GoogleTest and standard headers and instantiates their templates
# once per batch rather than once per file.
UNITY="-DZK_UNITY_BUILD=ON"
build_and_test build deliverables "-R ^example_" -DCMAKE_BUILD_TYPE=Release -DZK_WERROR=ON \
  -DZK_BUILD_TESTS=ON -DZK_BUILD_BENCHMARKS=ON -DZK_BUILD_GUI=ON $UNITY

TSAN="-fsanitize=thread"
TSAN_LINK="$TSAN $LLD"
# shellcheck disable=SC2086
build_and_test build-tsan thread_tests "-L threads" \
  $CLANG -DCMAKE_BUILD_TYPE=Debug -DZK_BUILD_BENCHMARKS=OFF $DEBUG_INFO $UNITY \
  -DCMAKE_C_FLAGS="$TSAN" -DCMAKE_CXX_FLAGS="$TSAN" -DCMAKE_EXE_LINKER_FLAGS="$TSAN_LINK" \
  -DCMAKE_SHARED_LINKER_FLAGS="$TSAN_LINK" -DCMAKE_MODULE_LINKER_FLAGS="$TSAN_LINK"

# The fuzz targets build here too (they share the sanitizer flags) and run
# briefly as tests labelled "fuzz".
# shellcheck disable=SC2086
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-asan all "" \
  $CLANG -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_BUILD_BENCHMARKS=OFF -DZK_BUILD_FUZZERS=ON $DEBUG_INFO \
  $UNITY -DCMAKE_EXE_LINKER_FLAGS="$LLD" -DCMAKE_SHARED_LINKER_FLAGS="$LLD" -DCMAKE_MODULE_LINKER_FLAGS="$LLD"
