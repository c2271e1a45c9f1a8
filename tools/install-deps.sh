#!/usr/bin/env bash
# Installs the Debian packages KESTREL builds and tests with, when they are missing.
# As root it installs them; otherwise it prints the line to run and stops.
#   tools/install-deps.sh [--build-only] [more packages...]
# --build-only: just what building and running the program needs, not the tests.
set -euo pipefail

build=(make cmake g++ pkg-config libncurses-dev)
tests=(libgtest-dev libvterm-dev ncurses-term groff-base man-db tmux e2fsprogs screen)
if [ "${1:-}" = "--build-only" ]; then
  shift
  packages=("${build[@]}" "$@")
else
  packages=("${build[@]}" "${tests[@]}" "$@")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "KESTREL needs these packages; install them and run the command again:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
