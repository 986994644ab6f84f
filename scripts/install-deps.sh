#!/bin/sh
# Installs every Debian 12 package the project needs to build and test.
# Run as root on a fresh machine; packages already present are kept.
set -eu

PACKAGES="
  build-essential
  clang
  cmake
  pkg-config
  binutils
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libsqlite3-dev
  sqlite3
"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $missing
fi
