#!/usr/bin/env bash
# Fails unless tools/install-deps.sh, on macOS, FreeBSD and OpenBSD (uname faked),
# installs nothing and names the right packages for what is missing, and says
# nothing when all is there. deps-elsewhere.sh runs under dash too, the strictest
# POSIX shell at hand, standing in for macOS's bash 3.2.
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A bin directory holding a fake uname and the named commands, each answering 0.
fake_bin() {
  local system=$1 dir
  shift
  dir=$(mktemp -d "$scratch/bin.XXXX")
  printf '#!/bin/sh\necho %s\n' "$system" > "$dir/uname"
  for tool in "$@"; do printf '#!/bin/sh\nexit 0\n' > "$dir/$tool"; done
  chmod +x "$dir"/*
  echo "$dir"
}

# case: name, expected status, expected text (a grep pattern, or "" for none),
# system, arguments to install-deps.sh, then the commands that exist.
check() {
  local name=$1 status=$2 pattern=$3 system=$4 args=$5 bin out got
  shift 5
  bin=$(fake_bin "$system" "$@")
  for shell in bash dash; do
    command -v "$shell" >/dev/null || continue
    got=0
    # install-deps.sh runs the other script with sh: here that sh is the shell tried.
    ln -sf "$(command -v "$shell")" "$bin/sh"
    # Only the fake commands, and the shells' own: apt-get and dpkg must not be reached.
    out=$(env -i PATH="$bin" "$(command -v bash)" "$tools/install-deps.sh" $args 2>&1) || got=$?
    if [ "$got" != "$status" ]; then
      echo "FAIL $name ($shell): status $got, expected $status; said: $out" >&2
      failures=$((failures + 1))
    elif [ -z "$pattern" ] && [ -n "$out" ]; then
      echo "FAIL $name ($shell): expected silence, said: $out" >&2
      failures=$((failures + 1))
    elif [ -n "$pattern" ] && ! grep -q -- "$pattern" <<<"$out"; then
      echo "FAIL $name ($shell): expected /$pattern/, said: $out" >&2
      failures=$((failures + 1))
    fi
  done
}

check "macOS, nothing there" 1 "brew install cmake pkg-config ncurses googletest libvterm tmux screen groff" Darwin ""
check "macOS, keg-only ncurses named" 1 "brew --prefix ncurses" Darwin ""
check "macOS, build only" 1 "brew install cmake pkg-config ncurses$" Darwin --build-only
check "macOS, build tools there" 0 "" Darwin --build-only cmake c++
check "FreeBSD, no gmake" 1 "pkg install gmake cmake pkgconf$" FreeBSD --build-only cmake c++
check "FreeBSD, all there" 0 "" FreeBSD "" cmake c++ gmake tmux screen groff pkg-config
check "OpenBSD, no libvterm" 1 "pkg_add gmake cmake gtest libvterm tmux screen groff" OpenBSD "" cmake c++ gmake tmux screen groff
check "OpenBSD, Debian names only listed" 1 "what Debian calls: dialog whiptail" OpenBSD "dialog whiptail"
check "macOS, no Windows build" 1 "cross-built on Debian" Darwin windows

[ "$failures" -eq 0 ] || exit 1
