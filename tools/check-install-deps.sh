#!/usr/bin/env bash
# Runs tools/install-deps.sh against a made-up dpkg (stand-ins for dpkg-query, id,
# apt-get and uname first on PATH): which packages count as installed, what an
# ordinary user is told to run, and what root runs.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/install-deps.sh"
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
fail() { echo "check-install-deps.sh: $*" >&2; exit 1; }

# Every package is installed but these: one awaiting its triggers (which counts as
# installed), one removed with its configuration kept, one never seen.
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/sh
for p; do :; done
case $p in
  tmux) printf 'install ok triggers-pending' ;;
  screen) printf 'deinstall ok config-files' ;;
  man-db) echo "dpkg-query: no packages found matching $p" >&2; exit 1 ;;
  *) printf 'install ok installed' ;;
esac
EOF
cat >"$fake/id" <<'EOF'
#!/bin/sh
echo "$FAKE_UID"
EOF
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_LOG"
EOF
# Debian's path, whatever system runs the check: macOS and the BSDs have their own.
printf '#!/bin/sh\necho Linux\n' >"$fake/uname"
chmod +x "$fake"/*
run() { PATH="$fake:$PATH" FAKE_LOG="$fake/log" FAKE_UID="$1" "$script" "${@:2}"; }

# An ordinary user: told the one line to run as root, nothing run.
status=0
out=$(run 1000 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "an ordinary user with packages missing: status $status, not 1"
grep -qxF "  su -c 'apt-get update && apt-get install -y man-db screen'" <<<"$out" ||
  fail "an ordinary user is not told the su line for exactly the missing packages:"$'\n'"$out"
grep -qF "or with sudo, if you use it" <<<"$out" || fail "no word of sudo as the other way:"$'\n'"$out"
if grep -q '^  sudo apt-get' <<<"$out"; then fail "sudo offered as the first way:"$'\n'"$out"; fi
[ ! -e "$fake/log" ] || fail "an ordinary user's run called apt-get"

# Root: apt-get update, then an install of just the missing packages.
run 0 >/dev/null 2>&1 || fail "root's run failed"
printf 'apt-get update -qq\napt-get install -y -qq man-db screen\n' | cmp -s - "$fake/log" ||
  fail "root ran, instead of an update and an install of man-db and screen:"$'\n'"$(cat "$fake/log")"

# Nothing missing: nothing said, nothing run.
rm -f "$fake/log"
out=$(run 1000 --build-only 2>&1) || fail "nothing missing, yet status $?: $out"
[ -z "$out" ] && [ ! -e "$fake/log" ] || fail "nothing missing, yet: $out"
echo "install-deps.sh: the right packages, the su line, root's apt-get"
