#!/usr/bin/env bash
# Builds the release of the last commit twice, from clones in two unrelated folders,
# one after the other, the second under another umask, time zone and locale; both
# must give the same bytes. Then checks the artefacts (tools/check-release.sh).
#   tools/check-reproducible.sh [DIST]   (DIST, default dist-checked/, keeps the first)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=$(realpath -m "${1:-$top/dist-checked}")
commit=$(git -C "$top" rev-parse HEAD)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build() {  # build FOLDER: a clone of the commit in FOLDER, and its make release
  git clone -q "$top" "$1"
  git -C "$1" checkout -q --detach "$commit"
  make -C "$1" release ${JOBS:+JOBS="$JOBS"} >"$1.log" 2>&1 || { cat "$1.log" >&2; return 1; }
}
echo "== make release in $scratch/one/kestrel"
build "$scratch/one/kestrel"
echo "== make release in $scratch/two/somewhere/else/kestrel-again"
(umask 0002 && export TZ=Pacific/Kiritimati LANG=C.UTF-8 && build "$scratch/two/somewhere/else/kestrel-again")

one=$scratch/one/kestrel/dist
two=$scratch/two/somewhere/else/kestrel-again/dist
diff <(cd "$one" && ls -1) <(cd "$two" && ls -1) || { echo "the two releases hold different files" >&2; exit 1; }
status=0
for f in "$one"/*; do
  if cmp -s "$f" "$two/${f##*/}"; then
    echo "same: ${f##*/}"
  else
    echo "DIFFERENT: ${f##*/}" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || { echo "check-reproducible.sh: the two builds of $commit differ" >&2; exit 1; }

rm -rf "$keep"
cp -r "$one" "$keep"
"$top/tools/check-release.sh" "$keep"
echo "check-reproducible.sh: two builds of $commit gave the same bytes; kept in $keep"
