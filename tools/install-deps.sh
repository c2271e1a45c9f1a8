#!/usr/bin/env bash
# Installs the Debian packages KESTREL builds and tests with, when they are missing.
# As root it installs them; otherwise it prints the line to run and stops.
#   tools/install-deps.sh [--build-only | windows | web] [more packages...]
# --build-only: just what building and running the program needs, not the tests.
# windows: also what the Windows build and its tests under Wine need (below).
# web: what the web page and its tests need (below), and nothing else.
set -euo pipefail

# macOS and the BSDs have no apt-get: there the other script says what to install.
case "$(uname -s)" in
  Darwin | FreeBSD | OpenBSD) exec sh "${0%/*}/deps-elsewhere.sh" "$(uname -s)" "$@" ;;
esac

build=(make cmake g++ pkg-config libncurses-dev)
tests=(libgtest-dev libvterm-dev ncurses-term groff-base man-db tmux e2fsprogs screen)
# With "windows": these first, as always, then what the Windows build needs: the
# MinGW-w64 cross compiler, GoogleTest's sources to build for it, Wine (without its
# recommends: no X server or fonts needed) to run it, and script(1) for the console
# Wine runs in.
windows=(g++-mingw-w64-x86-64-posix googletest wine64 bsdutils)
# With "web": Debian's emscripten, the font the page draws with, GoogleTest's
# sources to build the in-process tests for the page's machine, and node with npm
# and the three browser engines for the browser tests: chromium, firefox-esr, and
# WebKitGTK's WebDriver (its MiniBrowser comes with it) with the X server it runs
# in. A node that brings its own npm (NodeSource's does) is kept: Debian's npm
# would replace it.
web=(make cmake emscripten xfonts-terminus-dos googletest nodejs chromium firefox-esr webkit2gtk-driver xvfb)
plain=()
if [ "${1:-}" = web ]; then
  shift
  packages=("${web[@]}" "$@")
  command -v npm >/dev/null || packages+=(npm)
  plain=(--no-install-recommends)
elif [ "${1:-}" = windows ]; then
  shift
  "$0" "$@"
  packages=("${windows[@]}")
  plain=(--no-install-recommends)
elif [ "${1:-}" = "--build-only" ]; then
  shift
  packages=("${build[@]}" "$@")
else
  packages=("${build[@]}" "${tests[@]}" "$@")
fi
missing=()
# A package whose triggers are still to run (triggers-pending) is unpacked and
# configured: dpkg itself counts it as installed.
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -Eqx "install ok (installed|triggers-pending)" ||
    missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  # su works on every Debian; sudo only where someone set it up.
  install="apt-get update && apt-get install -y ${plain[*]:+${plain[*]} }${missing[*]}"
  echo "KESTREL needs these packages; install them as root and run the command again:" >&2
  echo "  su -c '$install'" >&2
  echo "or with sudo, if you use it:" >&2
  echo "  sudo sh -c '$install'" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# apt-get's own progress shows, so a long download is seen to move; another install
# running at the same time (an upgrade, a second build) is waited for, up to ten
# minutes, instead of failing on its lock.
lock=(-o DPkg::Lock::Timeout=600)
echo "install-deps.sh: installing ${missing[*]}" >&2
apt-get "${lock[@]}" update
# An empty array is "unbound" to bash before 4.4 under set -u: expanded only if set.
apt-get "${lock[@]}" install -y ${plain[@]+"${plain[@]}"} "${missing[@]}"
