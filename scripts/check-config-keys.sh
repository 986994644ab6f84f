#!/bin/sh
# Checks that the keys the typed configuration view reads are named in one
# place: lib/config/ConfigKeys.h. Outside lib/config a string literal of such
# a key (or of a numbered form of it, "TDC:ch3") is a second spelling that can
# drift from the table; code takes the table's constant instead. The tests
# are not checked: they write configurations, they do not read them.
#
# Prints each offending literal as file:line and exits with 1 when there is
# one. Run from anywhere; it looks at the files git knows and the new ones.
set -eu
cd "$(dirname "$0")/.."

table=lib/config/ConfigKeys.h
keys="$(grep -oE '"[A-Za-z0-9_]+:[A-Za-z0-9_]+"' "$table" | tr -d '"' | sort -u)"
[ -n "$keys" ] || { echo "check-config-keys: no keys found in $table" >&2; exit 1; }
pattern="\"($(echo "$keys" | paste -s -d '|' -))[0-9]*\""

found="$(git ls-files --cached --others --exclude-standard -- lib modules plugins gui examples fuzz benchmarks |
  grep -E '\.(c|cpp|h|hpp)$' | grep -v '^lib/config/' |
  while read -r file; do [ -f "$file" ] && printf '%s\n' "$file"; done |
  xargs grep -n -H -E "$pattern" || true)"

# The same keys are read through the typed view or, where a reader must see
# the store as it stands (the device's settings snapshot among them), through
# config::read_now, which takes the table's name and default together; a raw
# getter handed a key of the table is a second way to read it.
raw="$(git ls-files --cached --others --exclude-standard -- lib modules plugins gui examples fuzz benchmarks |
  grep -E '\.(c|cpp|h|hpp)$' | grep -v '^lib/config/' |
  while read -r file; do [ -f "$file" ] && printf '%s\n' "$file"; done |
  xargs perl -0ne 'while (/\bget_(?:int64|int|double|string_or|string|bool)\(\s*((?:config::)?keys::[A-Za-z0-9_:.]+)/g) {
      my $line = 1 + (substr($_, 0, pos($_)) =~ tr/\n//); print "$ARGV:$line: a raw getter reads $1\n" }' || true)"
if [ -n "$raw" ]; then
  printf '%s\n' "$raw"
  echo "check-config-keys: read these keys through the typed view or config::read_now (config/ReadNow.h)" >&2
  exit 1
fi

if [ -n "$found" ]; then
  printf '%s\n' "$found" | awk -F: '{ line = $0; sub(/^[^:]*:[^:]*:/, "", line); gsub(/^[ \t]+/, "", line);
    printf "%s:%s: a key of the typed view spelled outside lib/config: %s\n", $1, $2, line }'
  echo "check-config-keys: take these keys from config/ConfigKeys.h (see above)" >&2
  exit 1
fi
echo "check-config-keys: every key of the typed view is named in lib/config"
