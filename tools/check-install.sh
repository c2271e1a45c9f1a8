#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the binary and the man
# page land where a Unix system looks for them.
set -euo pipefail
build="$1"
prefix="$build/install-check"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/kestrel" || { echo "no $prefix/bin/kestrel" >&2; exit 1; }
test -f "$prefix/share/man/man1/kestrel.1" || { echo "no $prefix/share/man/man1/kestrel.1" >&2; exit 1; }
"$prefix/bin/kestrel" -h </dev/null | grep -q "USAGE:  kestrel"
rm -rf "$prefix"
