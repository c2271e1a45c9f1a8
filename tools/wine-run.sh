#!/usr/bin/env bash
# Runs a Windows program under Wine with no X server: a private Wine prefix under
# the build directory (made on first use), no Mono or Gecko installer, no debug
# chatter. Usage: tools/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail

wine=${KESTREL_WINE:-}
if [ -z "$wine" ]; then
  for w in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$w" >/dev/null 2>&1; then wine=$w; break; fi
  done
fi
[ -n "$wine" ] || { echo "wine-run.sh: Wine is not installed (tools/install-deps.sh windows)" >&2; exit 127; }

program=$1
shift
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wineprefix}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
if [ ! -d "$WINEPREFIX" ]; then
  # Two tests starting at once would both make it; one makes it, the other waits.
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -d "$WINEPREFIX" ] || "$wine" cmd /c exit >/dev/null 2>&1 </dev/null || true
  flock -u 9
fi
[ -t 0 ] && exec "$wine" "$program" "$@"

# Wine makes a console only for a program started on a terminal, and the console
# tests need one: lend the program a pseudo-terminal (script(1)) for its console,
# and send its standard output and error to a file, which stays clean text.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() {
  status=0
  script -qec "$(printf '%q ' "$wine" "$program" "$@") >'$out' 2>&1" /dev/null </dev/null >/dev/null || status=$?
}
run "$@"
# Now and then, under a heavy parallel load, Wine ends a start at once, before the
# program has printed a byte (a test program always prints its header first). That
# start is tried once more, and said so, with the status it ended with.
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run.sh: $program ended with status $status before printing anything; starting it once more" >&2
  run "$@"
fi
cat "$out"
exit "$status"
