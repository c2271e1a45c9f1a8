#!/usr/bin/env bash
# Checks what `make release` put into DIST (default dist/): SHA256SUMS names every
# artefact and matches it; the tarball holds the tree under kestrel-VERSION/ with its
# licence; the .deb passes tools/check-deb.sh; rpmlint finds no error in the .rpm,
# whose binary is stripped and whose changelog has the version; the .zip holds just
# a stripped kestrel.exe, README.txt and LICENSE.txt, the two texts with CRLF line
# ends; the web page carries the licences.
#   tools/check-release.sh [DIST]
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "${1:-dist}")
fail() { echo "check-release.sh: $*" >&2; exit 1; }
"$tools/install-deps.sh" --build-only lintian rpmlint rpm cpio unzip file binutils-mingw-w64-x86-64
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$dist"

shopt -s nullglob
debs=(kestrel_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] || fail "$dist: not one kestrel_VERSION_amd64.deb but ${#debs[@]}"
version=$(dpkg-deb -f "${debs[0]}" Version)
name=kestrel-$version
expected=("$name-1.x86_64.rpm" "$name-windows-x64.zip" "$name.tar.gz" "kestrel_${version}_amd64.deb"
  "$name.html")
tar -xzf "$name.tar.gz" -C "$scratch" || fail "$name.tar.gz does not unpack"

echo "== SHA256SUMS"
mapfile -t present < <(ls -1 | grep -vx SHA256SUMS | LC_ALL=C sort)
mapfile -t listed < <(sed 's/^[0-9a-f]\{64\}  //' SHA256SUMS | LC_ALL=C sort)
mapfile -t wanted < <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "${present[*]}" = "${wanted[*]}" ] || fail "$dist holds: ${present[*]}; a release is: ${wanted[*]}"
[ "${listed[*]}" = "${wanted[*]}" ] || fail "SHA256SUMS lists: ${listed[*]}; a release is: ${wanted[*]}"
sha256sum --strict --quiet -c SHA256SUMS || fail "an artefact does not match SHA256SUMS"
for f in "${wanted[@]}"; do printf '%9d  %s\n' "$(stat -c %s "$f")" "$f"; done

echo "== $name.tar.gz"
if tar -tzf "$name.tar.gz" | grep -v "^$name/"; then fail "members outside $name/ (above)"; fi
if tar -tvzf "$name.tar.gz" | awk '$2 != "root/root"' | grep .; then fail "members not owned by root/root (above)"; fi
for f in LICENSE README.md Makefile CMakeLists.txt packaging/copyright packaging/changelog; do
  [ -f "$scratch/$name/$f" ] || fail "$name.tar.gz has no $f"
done
grep -q '^run:' "$scratch/$name/Makefile" && grep -q '^test:' "$scratch/$name/Makefile" ||
  fail "the tarball's Makefile lacks the README's make run and make test"

echo "== kestrel_${version}_amd64.deb"
"$tools/check-deb.sh" "kestrel_${version}_amd64.deb" >"$scratch/deb.log" 2>&1 ||
  { cat "$scratch/deb.log" >&2; fail "check-deb.sh failed"; }
echo "check-deb.sh: lintian --pedantic says nothing; files, changelog, version in place"

echo "== $name-1.x86_64.rpm"
rpm="$name-1.x86_64.rpm"
rpmlint -c "$tools/rpmlint.toml" "$rpm" || fail "rpmlint found errors"
[ "$(rpm -qp --qf '%{VERSION}-%{RELEASE} %{LICENSE}' "$rpm")" = "$version-1 MIT" ] ||
  fail "the .rpm is not version $version-1 under MIT"
rpm -qp --changelog "$rpm" | grep -q "^\* .* - $version-1\$" || fail "the .rpm's changelog has no entry for $version-1"
mkdir "$scratch/rpm"
rpm2cpio "$rpm" | (cd "$scratch/rpm" && cpio -idm --quiet)
for f in usr/bin/kestrel usr/share/man/man1/kestrel.1.gz usr/share/doc/kestrel/copyright; do
  [ -f "$scratch/rpm/$f" ] || fail "the .rpm has no /$f"
done
grep -qF 'this permission notice shall be included in all' "$scratch/rpm/usr/share/doc/kestrel/copyright" ||
  fail "the .rpm's copyright file does not carry the licence"
if readelf -S "$scratch/rpm/usr/bin/kestrel" | grep -Eq '\.(debug_|symtab|comment)'; then
  fail "the .rpm's binary is not stripped"
fi
"$scratch/rpm/usr/bin/kestrel" -h </dev/null | grep -q "KESTREL VER $version\$" ||
  fail "the .rpm's binary does not say version $version"

echo "== $name-windows-x64.zip"
zip="$name-windows-x64.zip"
unzip -tq "$zip" >/dev/null || fail "$zip is damaged"
[ "$(unzip -Z1 "$zip" | tr '\n' ' ')" = "LICENSE.txt README.txt kestrel.exe " ] ||
  fail "$zip holds $(unzip -Z1 "$zip" | tr '\n' ' ')"
mkdir "$scratch/zip"
unzip -q "$zip" -d "$scratch/zip"
sections=$(x86_64-w64-mingw32-objdump -h "$scratch/zip/kestrel.exe" | awk '$1 ~ /^[0-9]+$/ {print $2}')
if grep -Eq '^\.debug_' <<<"$sections"; then fail "kestrel.exe is not stripped"; fi
x86_64-w64-mingw32-objdump -t "$scratch/zip/kestrel.exe" | grep -q 'no symbols' ||
  fail "kestrel.exe keeps its symbol table"
for f in README.txt LICENSE.txt; do
  if grep -qv $'\r$' "$scratch/zip/$f"; then fail "$f has lines without CRLF"; fi
done
grep -q '^## Windows' "$scratch/zip/README.txt" || fail "README.txt lacks the README's Windows part"
cmp -s <(tr -d '\r' <"$scratch/zip/LICENSE.txt") "$scratch/$name/LICENSE" || fail "LICENSE.txt is not LICENSE"
printf 'kestrel.exe: %s bytes, sections %s\n' "$(stat -c %s "$scratch/zip/kestrel.exe")" "$(tr '\n' ' ' <<<"$sections")"

echo "== $name.html"
grep -qF "$(sed -n 3p "$scratch/$name/LICENSE")" "$name.html" && grep -qF 'this permission notice shall be included in all' "$name.html" ||
  fail "$name.html does not carry KESTREL's licence"
grep -qi 'SIL Open Font License' "$name.html" || fail "$name.html does not carry the font's licence"
echo "check-release.sh: $dist is a whole release of $version"
