#!/bin/sh
# Compares the dynamic symbols a library defines with the expected list.
set -eu
library="$1"
expected="$2"
actual="$(mktemp)"
trap 'rm -f "$actual"' EXIT
nm -D --defined-only "$library" | awk '{ print $NF }' | LC_ALL=C sort > "$actual"
if diff -u "$expected" "$actual"; then
  echo "exports match: $(wc -l < "$actual") symbols"
else
  echo "exported symbols differ from $expected" >&2
  exit 1
fi
