#!/usr/bin/env bash
# Fails when the man page does not render cleanly: any warning from groff, or from
# man-db where it is installed, counts.
set -euo pipefail
page="$1"

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if command -v man >/dev/null; then
  warnings+=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null | sed "1s/^/\n/")
fi
if [ -n "$warnings" ]; then
  echo "$page renders with warnings:" >&2
  echo "$warnings" >&2
  exit 1
fi
# An empty rendering would pass the checks above.
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS"
