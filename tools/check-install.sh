#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the files the README
# lists, and only those, land where a Unix system looks for them, and that the
# binary is stripped.
set -euo pipefail
build="$1"
prefix="$build/install-check"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . ! -type d | sort | tr '\n' ' ')
listed="./bin/kestrel ./share/doc/kestrel/changelog.gz ./share/doc/kestrel/copyright ./share/man/man1/kestrel.1.gz "
[ "$installed" = "$listed" ] || { echo "installed: $installed; the README lists: $listed" >&2; exit 1; }
test -x "$prefix/bin/kestrel" || { echo "$prefix/bin/kestrel is not executable" >&2; exit 1; }
# An ELF binary (Linux, the BSDs) carries its debug information in sections of its
# own; macOS keeps it outside the binary, and its strip takes the symbols only.
if [ "$(head -c 4 "$prefix/bin/kestrel" | od -An -c | tr -d ' ')" = '177ELF' ]; then
  if ! command -v readelf >/dev/null; then
    echo "no readelf to read the ELF binary's sections (binutils, or elftoolchain on the BSDs)" >&2
    exit 1
  fi
  if readelf -S "$prefix/bin/kestrel" | grep -Eq '\.(debug_|comment)'; then
    echo "$prefix/bin/kestrel still carries its debug information or compiler notes" >&2
    exit 1
  fi
fi
"$prefix/bin/kestrel" -h </dev/null | grep -q "USAGE:  kestrel"
rm -rf "$prefix"
