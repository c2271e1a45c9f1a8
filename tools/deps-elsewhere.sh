#!/bin/sh
# What KESTREL needs on macOS, FreeBSD and OpenBSD, where tools/install-deps.sh
# installs nothing itself: when a tool or library is missing, this names the
# command that installs the lot (Homebrew, pkg, pkg_add) and fails; otherwise it
# says nothing. Any POSIX shell runs it, macOS's bash 3.2 among them: no arrays.
#   tools/deps-elsewhere.sh Darwin|FreeBSD|OpenBSD [--build-only | windows] [more...]
# Further names are Debian's (from the Makefile's other targets) and only listed.
set -eu

system=$1
shift
part=all
case "${1:-}" in
  --build-only) part=build; shift ;;
  windows)
    echo "KESTREL's Windows program is cross-built on Debian (make windows), not here." >&2
    exit 1 ;;
esac

# Package names as each system's packages name them. The terminfo library is the
# system's own on the BSDs (and macOS's, ncurses 5.7, does too; Homebrew's is newer).
case "$system" in
  Darwin)
    install="brew install"
    build="cmake pkg-config ncurses"
    tests="googletest libvterm tmux screen groff" ;;
  FreeBSD)
    install="pkg install"
    build="gmake cmake pkgconf"
    tests="googletest libvterm tmux screen groff" ;;
  OpenBSD)
    install="pkg_add"
    build="gmake cmake"
    tests="gtest libvterm tmux screen groff" ;;
  *)
    echo "tools/deps-elsewhere.sh: no package list for $system" >&2
    exit 1 ;;
esac
packages=$build
[ "$part" = build ] || packages="$build $tests"

# What must answer for the build to go on: the tools by name, the libraries
# through pkg-config where there is one.
missing=no
for tool in cmake c++; do
  command -v "$tool" >/dev/null 2>&1 || missing=yes
done
if [ "$system" != Darwin ]; then
  command -v gmake >/dev/null 2>&1 || missing=yes
fi
if [ "$part" != build ]; then
  for tool in tmux screen groff; do
    command -v "$tool" >/dev/null 2>&1 || missing=yes
  done
  if command -v pkg-config >/dev/null 2>&1; then
    for library in vterm gtest; do
      pkg-config --exists "$library" || missing=yes
    done
  else
    missing=yes
  fi
fi
[ "$missing" = no ] && exit 0

echo "KESTREL builds here with what $system's packages give; install them and run the command again:" >&2
echo "  $install $packages" >&2
[ "$system" = Darwin ] &&
  echo "  export PKG_CONFIG_PATH=\"\$(brew --prefix ncurses)/lib/pkgconfig\"  # Homebrew's ncurses is keg-only" >&2
[ "$system" = Darwin ] || echo "  then build with gmake: gmake test" >&2
[ $# -eq 0 ] || echo "(this target also wants what Debian calls: $*)" >&2
exit 1
