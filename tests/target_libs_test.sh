#!/usr/bin/env bash
# Checks how tools/target-libs.sh fetches a source package: only the archive's answer that a
# version is not there makes it take the one before (saying so on every run, marked so that it
# is not asked for again at once); any other failed download stops the run with apt's error and
# leaves nothing that the next run would take for done. apt-get and apt-cache are stand-ins that
# answer with apt 2.6's own messages.
# Usage: target_libs_test.sh SOURCE_DIR
. "$1/tools/target-libs.sh"
set +e

stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
# The index's versions, in $INDEX; each version's answer in $ANSWERS, as VERSION=ANSWER.
cat >"$stub/apt-cache" <<'EOF'
#!/bin/sh
for version in $INDEX; do printf 'Package: libpng1.6\nVersion: %s\n\n' "$version"; done
EOF
cat >"$stub/apt-get" <<'EOF'
#!/bin/bash
echo "$*" >>"$APT_CALLS"
request=$*
version=${request##*=}
url=http://deb.debian.org/debian-security/pool/updates/main/libp/libpng1.6
ip="[IP: 151.101.2.132 80]"
dsc=libpng1.6_$version.dsc
tarball=libpng1.6_1.6.39.orig.tar.gz
for answer in $ANSWERS; do [ "${answer%%=*}" = "$version" ] && break; done
case ${answer#*=} in
served) touch "$dsc" "libpng1.6_$version.debian.tar.xz" "$tarball"; exit 0 ;;
404) echo "E: Failed to fetch $url/$dsc  404  Not Found $ip" ;;
unknown)
    echo "E: Can not find version '$version' of package 'libpng1.6'"
    echo "E: Unable to find a source package for libpng1.6"
    exit 100
    ;;
offline) echo "E: Failed to fetch $url/$dsc  Temporary failure resolving 'deb.debian.org'" ;;
half)
    touch "$dsc"
    echo "E: Failed to fetch $url/$tarball  Connection failed $ip"
    ;;
mixed)
    echo "E: Failed to fetch $url/$dsc  404  Not Found $ip"
    echo "E: Failed to fetch $url/$tarball  Connection timed out $ip"
    ;;
mismatch)
    echo "E: Failed to fetch $url/$dsc  Hash Sum mismatch"
    echo "   Hashes of expected file:"
    echo "    - SHA256:6a1d6c1d2fda4a1a1d0b1c0e2f2d1e0a1c1b0d2e1f0a1b2c3d4e5f6a7b8c9d0e"
    echo "    - Filesize:2016 [weak]"
    ;;
esac >&2
echo "E: Failed to fetch some archives." >&2
exit 100
EOF
chmod +x "$stub/apt-cache" "$stub/apt-get"
PATH=$stub:$PATH
export APT_CALLS=$stub/calls INDEX ANSWERS

failed=0
fail() {
    echo "$case: $*" >&2
    failed=1
}

new=1.6.39-2+deb12u6 old=1.6.39-2+deb12u5
# What is said of the older version, on every run that takes it.
fallback="building with libpng1.6 $old, as the archive does not serve $new, its indexes' newest"
# case | the index | marked not served beforehand | the archive's answers | status | version
# taken | marked not served afterwards | what is said on stderr
while IFS='|' read -r case INDEX marked ANSWERS status taken marks said; do
    sources=$stub/sources log=$stub/log
    rm -rf "$sources" && mkdir "$sources" && : >"$APT_CALLS" && : >"$log"
    for version in $marked; do touch "$sources/libpng1.6_$version.not-served"; done
    older=()
    fetch_source libpng1.6 2>"$stub/err"
    got=$?
    [ "$got" -eq "$status" ] || fail "status $got, expected $status: $(cat "$stub/err")"
    [ "$source_version" = "$taken" ] || fail "took '$source_version', not '$taken'"
    found=$(cd "$sources" && ls -- *.not-served 2>/dev/null | sed 's/^libpng1.6_\(.*\)\..*/\1/' |
        paste -s -d ' ')
    [ "$found" = "$marks" ] || fail "marked not served: '$found', not '$marks'"
    if [ -n "$said" ]; then
        grep -qF -- "$said" "$stub/err" || fail "did not say '$said': $(cat "$stub/err")"
    else
        [ ! -s "$stub/err" ] || fail "said: $(cat "$stub/err")"
    fi
    # A .dsc is there only with the files it names, and only for the version taken.
    dscs=$(cd "$sources" && ls -- *.dsc 2>/dev/null)
    [ "$dscs" = "${taken:+libpng1.6_$taken.dsc}" ] || fail "left the .dsc files '$dscs'"
    [ -z "$taken" ] || [ -f "$sources/libpng1.6_1.6.39.orig.tar.gz" ] || fail "no tarball"
    [ ! -e "$sources/download" ] || fail "left the download folder"
    case $ANSWERS in *=[!s]*) grep -q "^E: " "$log" || fail "apt's answers not in its log" ;; esac
    # A version taken before is taken again without asking apt, and an older one said again.
    [ "$got" -eq 0 ] || continue
    mv "$stub/err" "$stub/said"
    : >"$APT_CALLS"
    older=()
    fetch_source libpng1.6 2>"$stub/err" && [ "$source_version" = "$taken" ] ||
        fail "the second run took '$source_version'"
    [ ! -s "$APT_CALLS" ] || fail "the second run asked apt for $(cat "$APT_CALLS")"
    [ "$(cat "$stub/err")" = "$(cat "$stub/said")" ] || fail "the second run said other things"
done <<EOF
the newest served|$old $new||$new=served|0|$new||
the newest not served|$old $new||$new=404 $old=served|0|$old|$new|$fallback
the newest not in the index after all|$new $old||$new=unknown $old=served|0|$old|$new|$fallback
the newest marked not served|$old $new|$new|$old=served|0|$old|$new|$fallback
none served|$old $new||$new=404 $old=404|2||$old $new|
no network|$old $new||$new=offline $old=served|1|||Temporary failure resolving 'deb.debian.org'
a file fetched, another not|$old $new||$new=half $old=served|1|||Connection failed
one file not served, another not fetched|$old $new||$new=mixed $old=served|1|||Connection timed out
not as the signed index says|$old $new||$new=mismatch $old=served|1|||Hash Sum mismatch
EOF

# A marker a day old is asked again.
case="a day-old marker"
sources=$stub/sources
rm -rf "$sources" && mkdir "$sources" && : >"$APT_CALLS"
touch -d '25 hours ago' "$sources/libpng1.6_$new.not-served"
INDEX="$old $new" ANSWERS="$new=served" fetch_source libpng1.6 2>"$stub/err"
[ "$source_version" = "$new" ] || fail "took '$source_version', not $new"

exit $failed
