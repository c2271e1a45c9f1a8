#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the binary and the man
# page land where a Unix system looks for them, and that the binary is stripped.
set -euo pipefail
build="$1"
prefix="$build/install-check"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/kestrel" || { echo "no $prefix/bin/kestrel" >&2; exit 1; }
test -f "$prefix/share/man/man1/kestrel.1.gz" || { echo "no $prefix/share/man/man1/kestrel.1.gz" >&2; exit 1; }
test -f "$prefix/share/doc/kestrel/copyright" || { echo "no $prefix/share/doc/kestrel/copyright" >&2; exit 1; }
if readelf -S "$prefix/bin/kestrel" | grep -q '\.debug_'; then
  echo "$prefix/bin/kestrel still carries its debug information" >&2
  exit 1
fi
"$prefix/bin/kestrel" -h </dev/null | grep -q "USAGE:  kestrel"
rm -rf "$prefix"
