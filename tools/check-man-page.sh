#!/usr/bin/env bash
# Fails when the man page does not render cleanly on every terminal device and
# under both a UTF-8 and the C locale: any warning from groff, or from man-db where
# it is installed, counts.
set -euo pipefail
page="$1"

warnings=""
for device in utf8 latin1 ascii; do
  warnings+=$(groff -man -T"$device" -ww -z "$page" 2>&1)
done
if command -v man >/dev/null; then
  for locale in C.UTF-8 C; do
    warnings+=$(env -u LC_ALL -u LC_CTYPE LANG="$locale" MANWIDTH=80 \
      man --warnings -l "$page" 2>&1 >/dev/null | sed "1s/^/\n/")
  done
fi
if [ -n "$warnings" ]; then
  echo "$page renders with warnings:" >&2
  echo "$warnings" >&2
  exit 1
fi
# An empty rendering would pass the checks above.
plain=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
grep -q "EXIT STATUS" <<<"$plain"
# man-db keeps one formatted copy of a page for every locale, so the screen's marks
# are told in words and ASCII: nothing beyond ASCII but groff's own hyphen (U+2010).
if groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | sed 's/\xe2\x80\x90//g' | LC_ALL=C grep -n '[^ -~]'; then
  echo "$page: the characters above read differently in each locale" >&2
  exit 1
fi
