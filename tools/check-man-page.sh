#!/usr/bin/env bash
# Fails when the man page does not render cleanly on every terminal device and
# under both a UTF-8 and the C locale: any warning counts, from groff, and from the
# system's man: man-db's (Debian, Fedora) or mandoc (macOS, the BSDs). Exits 77,
# skipped, where nothing here renders a man page.
set -euo pipefail
page="$1"
have() { command -v "$1" >/dev/null; }
# man-db's man answers --version with "man 2.11.2"; mandoc's knows no such flag.
man_is_man_db() { have man && man --version 2>/dev/null | grep -q '^man [0-9]'; }

if man_is_man_db; then
  renderer=man-db
elif have mandoc; then
  renderer=mandoc
elif have groff; then
  renderer=groff
else
  echo "skipped: neither groff nor mandoc is installed to render the man page" >&2
  exit 77
fi

warnings=""
add() { if [ -n "$1" ]; then warnings+="$1"$'\n'; fi; }
if have groff; then
  for device in utf8 latin1 ascii; do
    add "$(groff -man -T"$device" -ww -z "$page" 2>&1)"
  done
fi
case $renderer in
  man-db)
    for locale in C.UTF-8 C; do
      add "$(env -u LC_ALL -u LC_CTYPE LANG="$locale" MANWIDTH=80 \
        man --warnings -l "$page" 2>&1 >/dev/null)"
    done ;;
  mandoc)
    # Its lint names every warning and error any of its devices would meet.
    add "$(mandoc -T lint -W warning "$page" 2>&1 || true)" ;;
esac
if [ -n "$warnings" ]; then
  echo "$page renders with warnings ($renderer):" >&2
  printf '%s' "$warnings" >&2
  exit 1
fi
# An empty rendering would pass the checks above; a glyph the device lacks must
# come out as the program's own stand-in, not vanish.
if [ "$renderer" = mandoc ]; then
  plain=$(mandoc -T ascii "$page" 2>/dev/null | col -b)
else
  plain=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
fi
grep -q "EXIT STATUS" <<<"$plain"
grep -q "marked with a ^" <<<"$plain"
