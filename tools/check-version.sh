#!/usr/bin/env bash
# The version is written once, as CMake's project VERSION, and handed to everything
# else at build time. Fails when anything that names it says another: the installed
# binary's help text (which shows the major and minor numbers only: "KESTREL VER 1.1"
# for every 1.1.x), the installed man page's header, the newest entry of the
# installed changelog and of the RPM's, the package CPack would build, and the
# package file names the README gives: those say the whole version.
set -euo pipefail
build="$1" version="$2" readme="$3"
prefix="$build/version-check"
failed=0
disagree() { echo "version $version, but $1" >&2; failed=1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
trap 'rm -rf "$prefix"' EXIT

[[ $version =~ ^([0-9]+)\.([0-9]+)(\.[0-9]+)*$ ]] || disagree "it is no version of numbers: $version"
shown="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}"
help=$("$prefix/bin/kestrel" -h </dev/null)
grep -qx " *KESTREL VER ${shown//./\\.}" <<<"$help" ||
  disagree "the help text says: $(grep -m1 'KESTREL VER' <<<"$help" | sed 's/^ *//')"

header=$(gzip -dc "$prefix/share/man/man1/kestrel.1.gz" | grep -m1 '^\.TH ')
[[ "$header" == ".TH KESTREL 1 \""*"\" \"KESTREL $version\" "* ]] ||
  disagree "the man page's header is: $header"

newest=$(gzip -dc "$prefix/share/doc/kestrel/changelog.gz" | head -n1)
[[ "$newest" == "kestrel ($version) "* ]] || disagree "the changelog's newest entry is: $newest"
rpm_newest=$(grep -m1 '^\* ' "$build/rpm-changelog")
[[ "$rpm_newest" == *" - $version-"[0-9]* ]] || disagree "the RPM changelog's newest entry is: $rpm_newest"

# What cpack reads; the Debian package's version follows it unless set apart.
package=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$package" = "$version" ] || disagree "the package version is: ${package:-none}"
debian=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -z "$debian" ] || [ "$debian" = "$version" ] || disagree "the Debian package version is: $debian"

while read -r name; do
  [ "$name" = "kestrel_${version}_" ] || disagree "the README names the package ${name}amd64.deb"
done < <(grep -o 'kestrel_[0-9][^_ ]*_' "$readme" || true)

exit "$failed"
