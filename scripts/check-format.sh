#!/bin/sh
# Checks that every C and C++ file git knows is formatted as .clang-format
# says. Prints clang-format's complaints (file, line, the lines it would
# change) and exits with 1 when a file is off.
#
#   sh scripts/check-format.sh          check
#   sh scripts/check-format.sh --fix    format the files in place
set -eu
cd "$(dirname "$0")/.."

CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
command -v "$CLANG_FORMAT" >/dev/null 2>&1 || {
  echo "check-format: $CLANG_FORMAT not found (sh scripts/install-deps.sh installs it)" >&2
  exit 2
}

files() {
  git ls-files -- lib modules plugins gui tests benchmarks fuzz examples | grep -E '\.(c|cpp|h|hpp)$'
}

jobs="$(nproc 2>/dev/null || echo 2)"
if [ "${1:-}" = "--fix" ]; then
  files | xargs -P "$jobs" -n 20 "$CLANG_FORMAT" -i
  exit 0
fi
if ! files | xargs -P "$jobs" -n 20 "$CLANG_FORMAT" --dry-run --Werror; then
  echo "check-format: files above differ from .clang-format; sh scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: every file is formatted"
