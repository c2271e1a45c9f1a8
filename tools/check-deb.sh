#!/usr/bin/env bash
# Checks the Debian package that `make deb` built, without installing it: lintian,
# even pedantic, finds nothing to say, the files are where Debian looks for them,
# the changelog has an entry for the package's version, and the binary unpacked into
# a scratch directory runs and names that version.
set -euo pipefail
deb="$1"
fail() { echo "$deb: $*" >&2; exit 1; }

echo "== $deb: $(stat -c %s "$deb") bytes"
echo "== lintian --pedantic"
tags=$(lintian --pedantic --info --display-experimental --show-overrides "$deb" 2>/dev/null) ||
  fail "lintian failed"
[ -z "$tags" ] || fail "lintian has something to say:"$'\n'"$tags"
echo "== contents"
dpkg-deb -c "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
for f in usr/bin/kestrel usr/share/man/man1/kestrel.1.gz usr/share/doc/kestrel/copyright \
         usr/share/doc/kestrel/changelog.gz; do
  test -e "$scratch/$f" || fail "no $f"
done
if readelf -S "$scratch/usr/bin/kestrel" | grep -Eq '\.(debug_|symtab|comment)'; then
  fail "the binary is not stripped"
fi

echo "== usr/bin/kestrel -h"
help=$("$scratch/usr/bin/kestrel" -h </dev/null) || fail "the help ended with status $?"
echo "$help"
grep -q "USAGE:  kestrel" <<<"$help" || fail "the help text is not there"
version=$(dpkg-deb -f "$deb" Version)
# The help line shows the major and minor numbers: 1.1 for 1.1.1.
shown=$(cut -d. -f1,2 <<<"$version")
grep -q "KESTREL VER ${shown//./\\.}\$" <<<"$help" || fail "the package is version $version, the program says otherwise"
zcat "$scratch/usr/share/doc/kestrel/changelog.gz" | grep -q "^kestrel ($version) " ||
  fail "the changelog has no entry for $version"
grep -qx "License: Expat" "$scratch/usr/share/doc/kestrel/copyright" || fail "the copyright file names no licence"
