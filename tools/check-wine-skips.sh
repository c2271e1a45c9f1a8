#!/usr/bin/env bash
# Fails unless README.md's list of the tests that skip under Wine is what the last
# run skipped, each with the reason it gave: the list sits between the two marker
# comments, one indented line per test, "Suite.Name: reason", in name order. The
# runs are read from ctest's logs (Testing/Temporary/LastTest.log of each build), so
# this goes right after a whole ctest run; on a difference it prints the list as it
# should stand, to paste into the README.
#   tools/check-wine-skips.sh README.md LastTest.log...
set -euo pipefail
readme=$1
shift
begin='<!-- skipped under Wine: checked by tools/check-wine-skips.sh -->'
end='<!-- end of the tests skipped under Wine -->'

# gtest writes "[ RUN      ] Suite.Name", then "FILE:LINE: Skipped" and the reason on
# the next line, then "[  SKIPPED ] Suite.Name".
ran=$(awk '
  /^\[ RUN      \] / { name = $4; next }
  /: Skipped$/ { skipped = name; next }
  skipped != "" { reason = ($0 ~ /^\[  SKIPPED \]/ || $0 == "Google Test trace:") ? "(no reason given)" : $0
                  print skipped ": " reason; skipped = "" }
' "$@" | LC_ALL=C sort -u)

listed=$(awk -v begin="$begin" -v end="$end" '
  $0 == end { inside = 0 }
  inside && /^    / { sub(/^    /, ""); print }
  $0 == begin { inside = 1 }
' "$readme")

if [ "$ran" != "$listed" ]; then
  echo "check-wine-skips.sh: $readme does not list what skipped under Wine; it should read:" >&2
  echo "$begin" >&2
  sed 's/^/    /' <<<"$ran" >&2
  echo "$end" >&2
  exit 1
fi
echo "check-wine-skips.sh: $readme lists every test that skipped under Wine, with its reason"
