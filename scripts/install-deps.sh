#!/bin/sh
# Installs the Debian 12 packages the project needs. Run as root on a fresh
# machine; packages already present are kept.
#
#   sh scripts/install-deps.sh         what building and testing everything needs
#   sh scripts/install-deps.sh build   only what the library, the example and the program need
#   sh scripts/install-deps.sh run     that, and what the run script needs without a display
set -eu

BUILD_PACKAGES="
  build-essential
  cmake
  pkg-config
  libsqlite3-dev
  libtiff-dev
  libhdf5-dev
  qtbase5-dev
  qtdeclarative5-dev
"

# Without a display the run script shows the program on Xvfb and takes a
# screenshot.
RUN_PACKAGES="
  xvfb
  xauth
  x11-apps
  netpbm
"

# clang is there for sanitizer builds with clang (CC=clang CXX=clang++), with
# its run-time libraries (the sanitizers and libFuzzer); lld links them; the
# test script builds with Ninja and checks the formatting with clang-format.
TEST_PACKAGES="
  clang
  clang-format
  libclang-rt-14-dev
  lld
  ninja-build
  binutils
  libgtest-dev
  libgmock-dev
  libx11-dev
  libbenchmark-dev
  sqlite3
  fonts-dejavu-core
  libtiff-tools
  hdf5-tools
  python3-h5py
  xvfb
  xauth
  xdotool
  x11-apps
  netpbm
"

case "${1:-all}" in
  build) PACKAGES="$BUILD_PACKAGES" ;;
  run) PACKAGES="$BUILD_PACKAGES $RUN_PACKAGES" ;;
  all) PACKAGES="$BUILD_PACKAGES $TEST_PACKAGES" ;;
  *) echo "usage: $0 [build|run|all]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Another apt-get (an unattended upgrade, a second job on the machine) may
  # hold the package manager's locks: wait up to five minutes for them
  # rather than fail. apt-get waits for the dpkg locks itself; the package
  # lists' lock, which update takes, it does not wait for, so update is
  # retried while that lock is held.
  lock_wait="-o DPkg::Lock::Timeout=300"
  tries=0
  # shellcheck disable=SC2086
  until output=$(apt-get $lock_wait update 2>&1); do
    tries=$((tries + 1))
    case "$output" in
    *"Could not get lock"*) [ "$tries" -lt 60 ] || { printf '%s\n' "$output" >&2; exit 1; } ;;
    *) printf '%s\n' "$output" >&2; exit 1 ;;
    esac
    echo "apt-get update: the package lists are locked by another apt-get; retrying in 5 s" >&2
    sleep 5
  done
  printf '%s\n' "$output"
  # shellcheck disable=SC2086
  apt-get $lock_wait install -y --no-install-recommends $missing
fi
