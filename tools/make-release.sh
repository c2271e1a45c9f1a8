#!/usr/bin/env bash
# Builds the release from the last commit: into DIST (default dist/) go
#   kestrel-VERSION.tar.gz           the source tree, as git has it
#   kestrel_VERSION_amd64.deb        the Debian package
#   kestrel-VERSION-1.x86_64.rpm     the RPM package
#   kestrel-VERSION-windows-x64.zip  kestrel.exe, README.txt, LICENSE.txt
#   kestrel-VERSION.html             the web page
#   SHA256SUMS
# Everything is built from the same commit, unpacked under WORK (default
# build-release/). The same commit gives the same bytes wherever and
# whenever it is built: every time stamp is the commit's (SOURCE_DATE_EPOCH), the
# build's own path is mapped away, and archive members are sorted with fixed
# owners and modes.
#   tools/make-release.sh [DIST [WORK]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath -m "${1:-$top/dist}")
work=$(realpath -m "${2:-$top/build-release}")
jobs=${JOBS:-$(nproc)}
fail() { echo "make-release.sh: $*" >&2; exit 1; }

cd "$top"
tools/install-deps.sh --build-only git dpkg-dev file rpm zip g++-mingw-w64-x86-64-posix
git rev-parse -q --verify HEAD >/dev/null 2>&1 || fail "$top is not a git checkout: a release is made from a commit"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "make-release.sh: uncommitted changes are not in the release; it is built from $(git log -1 --format=%h)" >&2
fi
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export TZ=UTC LC_ALL=C
umask 022

case $work in /|"$top"|"$HOME") fail "$work is no place for a scratch build directory";; esac
rm -rf "$work"
mkdir -p "$work" "$dist"
rm -f "$dist"/kestrel[-_]* "$dist/SHA256SUMS"
# Built from the commit as git archive gives it, never from the working tree.
src=$work/source
git archive --format=tar --prefix=source/ HEAD | tar -x -C "$work"

echo "== the Debian and RPM packages"
# make deb maps the directory it runs in to "."; the build directory is inside it.
make -C "$src" deb DEB_BUILD=build-deb JOBS="$jobs"
(cd "$src/build-deb" && cpack -G RPM)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$src/build-deb/CPackConfig.cmake")
[[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "no version in the configured build (got \"$version\")"
name=kestrel-$version
cp "$src/build-deb/kestrel_${version}_amd64.deb" "$src/build-deb/$name-1.x86_64.rpm" "$dist/"

echo "== $name.tar.gz"
git archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$dist/$name.tar.gz"

echo "== $name-windows-x64.zip"
cmake -S "$src" -B "$src/build-windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$src=." -DCMAKE_EXE_LINKER_FLAGS="-Wl,--no-insert-timestamp"
cmake --build "$src/build-windows" -j "$jobs" --target kestrel
stage=$work/windows
cmake --install "$src/build-windows" --prefix "$stage/install" --strip
mkdir -p "$stage/zip"
cp "$stage/install/bin/kestrel.exe" "$stage/zip/kestrel.exe"
# Notepad and every Windows tool read CRLF; the README's Windows part is what a
# Windows player needs.
crlf() { sed 's/\r*$/\r/'; }
windows_part=$(awk '/^## /{inside = ($0 == "## Windows")} inside' "$src/README.md")
[ -n "$windows_part" ] || fail "no Windows section in README.md"
{ printf 'KESTREL %s for Windows\n\n' "$version"
  printf 'The keys, the mouse and saving are told in full in README.md of the source,\n'
  printf '%s.tar.gz.\n\n' "$name"
  printf '%s\n' "$windows_part"
} | crlf >"$stage/zip/README.txt"
crlf <"$src/LICENSE" >"$stage/zip/LICENSE.txt"
chmod 0644 "$stage/zip/README.txt" "$stage/zip/LICENSE.txt"
chmod 0755 "$stage/zip/kestrel.exe"
touch -d "@$SOURCE_DATE_EPOCH" "$stage/zip"/*
# Info-ZIP's zip, for -X: no owner ids or extra time fields, which cmake's zip writer
# would take from whoever builds the release.
(cd "$stage/zip" && zip -X -D -9 -q "$dist/$name-windows-x64.zip" LICENSE.txt README.txt kestrel.exe)

echo "== $name.html"
make -C "$src" web WEB_BUILD=build-web JOBS="$jobs" \
  CMAKE_FLAGS="-DKESTREL_TESTS=OFF -DCMAKE_CXX_FLAGS=-ffile-prefix-map=$src=."
cp "$src/build-web/kestrel.html" "$dist/$name.html"

(cd "$dist" && sha256sum -- kestrel* >SHA256SUMS)
echo "== $dist"
ls -l "$dist"
