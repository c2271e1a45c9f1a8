#!/usr/bin/env bash
# Checks what `make release` put into DIST (default dist/): SHA256SUMS names every
# artefact and matches it; the tarball holds the tree under kestrel-VERSION/ with its
# licence; the .deb passes tools/check-deb.sh; rpmlint finds no error in the .rpm,
# whose binary is static and stripped, whose Requires are rpmlib's only and whose
# changelog has the version; the Linux tarball holds just the static, stripped
# kestrel, its man page, README.md, LICENSE, DEMO.NAM and INSTALL; the .zip holds
# just a stripped kestrel.exe, README.txt (plain text for Windows), LICENSE.txt and
# DEMO.NAM, the texts with CRLF line ends; the web page carries the licences.
#   tools/check-release.sh [DIST]
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "${1:-dist}")
fail() { echo "check-release.sh: $*" >&2; exit 1; }
# A binary that runs on any Linux: no program interpreter, no shared library asked
# for, no symbols or debug information left, and the version in its help.
check_static() {  # check_static FILE WHAT
  file -b "$1" | grep -q '^ELF 64-bit.*x86-64' || fail "$2 is not an x86-64 ELF program: $(file -b "$1")"
  if readelf -l "$1" | grep -q 'INTERP'; then fail "$2 asks for a program interpreter: not static"; fi
  if readelf -d "$1" | grep 'NEEDED'; then fail "$2 needs the shared libraries above"; fi
  if readelf -S "$1" | grep -Eq '\.(debug_|symtab|comment)'; then fail "$2 is not stripped"; fi
  env -i "$1" -h </dev/null | grep -q "KESTREL VER ${shown//./\\.}$" || fail "$2 does not say version $version in its help"
}
"$tools/install-deps.sh" --build-only lintian rpmlint rpm cpio unzip file binutils-mingw-w64-x86-64
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$dist"

shopt -s nullglob
debs=(kestrel_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] || fail "$dist: not one kestrel_VERSION_amd64.deb but ${#debs[@]}"
version=$(dpkg-deb -f "${debs[0]}" Version)
name=kestrel-$version
shown=$(cut -d. -f1-2 <<<"$version")  # the help line's major and minor numbers
expected=("$name-1.x86_64.rpm" "$name-windows-x64.zip" "$name.tar.gz" "kestrel_${version}_amd64.deb"
  "$name.html" "$name-linux-x86_64.tar.gz")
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
check_static "$scratch/rpm/usr/bin/kestrel" "the .rpm's binary"
if rpm -qp --requires "$rpm" | grep -v '^rpmlib('; then
  fail "the .rpm requires the above: it is to install on every RPM-based system"
fi
"$scratch/rpm/usr/bin/kestrel" -h </dev/null | grep -q "KESTREL VER ${shown//./\\.}\$" ||
  fail "the .rpm's binary does not say version $version"

echo "== $name-linux-x86_64.tar.gz"
linux=$name-linux-x86_64
members=$(tar -tzf "$linux.tar.gz" | LC_ALL=C sort | tr '\n' ' ')
[ "$members" = "$linux/ $linux/DEMO.NAM $linux/INSTALL $linux/LICENSE $linux/README.md $linux/kestrel $linux/kestrel.1 " ] ||
  fail "$linux.tar.gz holds $members"
if tar -tvzf "$linux.tar.gz" | awk '$2 != "root/root"' | grep .; then fail "members not owned by root/root (above)"; fi
tar -xzf "$linux.tar.gz" -C "$scratch"
check_static "$scratch/$linux/kestrel" "the Linux tarball's kestrel"
[ -x "$scratch/$linux/kestrel" ] || fail "the Linux tarball's kestrel is not executable"
for f in LICENSE README.md; do
  cmp -s "$scratch/$linux/$f" "$scratch/$name/$f" || fail "the Linux tarball's $f is not the source's"
done
cmp -s "$scratch/$linux/DEMO.NAM" "$scratch/$name/examples/DEMO.NAM" || fail "the Linux tarball's DEMO.NAM is not the demo file"
grep -q "^\.TH KESTREL 1 .*\"KESTREL $version\"" "$scratch/$linux/kestrel.1" || fail "the Linux tarball's man page is not version $version's"
grep -q 'install .*kestrel' "$scratch/$linux/INSTALL" || fail "the Linux tarball's INSTALL says nothing of installing"

echo "== $name-windows-x64.zip"
zip="$name-windows-x64.zip"
unzip -tq "$zip" >/dev/null || fail "$zip is damaged"
[ "$(unzip -Z1 "$zip" | tr '\n' ' ')" = "DEMO.NAM LICENSE.txt README.txt kestrel.exe " ] ||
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
# README.txt is read in Notepad: plain text, nothing left to fill in, no Markdown.
readme=$scratch/zip/README.txt
file -b "$readme" | grep -Eq '^(ASCII|UTF-8 Unicode|Unicode text, UTF-8)( \(with BOM\))? text' ||
  fail "README.txt is not plain text: $(file -b "$readme")"
if LC_ALL=C tr -d '\r\n' <"$readme" | LC_ALL=C grep -q '[[:cntrl:]]'; then
  fail "README.txt holds control characters besides its line ends"
fi
if grep -n 'VERSION' "$readme"; then fail "README.txt keeps a placeholder (above)"; fi
if grep -nE '^ {0,3}#{1,6}( |$)' "$readme"; then fail "README.txt keeps Markdown heading marks (above)"; fi
cmp -s <(tr -d '\r' <"$readme") <(sed "s/@KESTREL_VERSION@/$version/g" "$scratch/$name/packaging/README-windows.txt.in") ||
  fail "README.txt is not packaging/README-windows.txt.in for $version"
cmp -s "$scratch/zip/DEMO.NAM" "$scratch/$name/examples/DEMO.NAM" || fail "the zip's DEMO.NAM is not the demo file"
cmp -s <(tr -d '\r' <"$scratch/zip/LICENSE.txt") "$scratch/$name/LICENSE" || fail "LICENSE.txt is not LICENSE"
printf 'kestrel.exe: %s bytes, sections %s\n' "$(stat -c %s "$scratch/zip/kestrel.exe")" "$(tr '\n' ' ' <<<"$sections")"

echo "== $name.html"
grep -qF "$(sed -n 3p "$scratch/$name/LICENSE")" "$name.html" && grep -qF 'this permission notice shall be included in all' "$name.html" ||
  fail "$name.html does not carry KESTREL's licence"
grep -qi 'SIL Open Font License' "$name.html" || fail "$name.html does not carry the font's licence"
echo "check-release.sh: $dist is a whole release of $version"
