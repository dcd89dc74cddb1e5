#!/usr/bin/env bash
# Checks tools/deps.sh: install_missing says in one line what it installs, keeps apt's output in
# the log it names only when apt fails, and shows it then; two installs at once take turns, the
# second saying in a line that it waits; what each script installs holds what it needs, and what
# ./play installs a libdecor plugin of this release's archive. apt-get is a stand-in that prints
# as much as a fresh machine's install and, as apt does, stops at once when another holds its lock.
# Usage: deps_test.sh SOURCE_DIR
set -uo pipefail
. "$1/tools/deps.sh"

stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
cat >"$stub/apt-get" <<'STUB'
#!/bin/sh
exec 8>"$APT_LOCK"
flock -n 8 || { echo "E: Could not get lock $APT_LOCK" >&2; exit 100; }
echo "apt-get $*" >>"$APT_CALLS"
# The package lists' lock, an fcntl lock as apt takes it, where the test holds one.
[ -z "${APT_LISTS_LOCK:-}" ] || [ "$1" != update ] || python3 -c 'import fcntl, sys
fcntl.lockf(open(sys.argv[1], "a"), fcntl.LOCK_EX | fcntl.LOCK_NB)' "$APT_LISTS_LOCK" 2>/dev/null ||
    { echo "E: Could not get lock $APT_LISTS_LOCK" >&2; exit 100; }
case $* in *install*)
    seq 700 | sed 's/^/Unpacking package /'
    [ -z "$APT_FAILS" ] || { echo "E: Unable to locate package $APT_FAILS" >&2; exit 100; }
    # Held here until the test lets it go.
    [ -z "${APT_HOLD:-}" ] || { echo >"$APT_HOLD/in"; read -r _ <"$APT_HOLD/out"; }
esac
STUB
# dpkg as it is, but for the architectures it would add for the machine.
cat >"$stub/dpkg" <<'STUB'
#!/bin/sh
[ "$1" != --add-architecture ] || { echo "dpkg $*" >>"$APT_CALLS"; exit 0; }
exec /usr/bin/dpkg "$@"
STUB
chmod +x "$stub/apt-get" "$stub/dpkg"
PATH=$stub:$PATH
as_root() { "$@"; } # the stand-ins need no root
mkdir "$stub/dpkg-dir" "$stub/tmp"
export APT_CALLS=$stub/calls APT_LOCK=$stub/apt-lock APT_FAILS TMPDIR=$stub/tmp
dpkg_dir=$stub/dpkg-dir # the turn and the lock dpkg_busy looks at

failed=0
fail() {
    echo "$case: $*" >&2
    failed=1
}

# case | packages asked for | the package apt fails on, if any | ok or fails | what is installed
while IFS='|' read -r case packages fails outcome installs; do
    : >"$APT_CALLS"
    APT_FAILS=$fails
    # shellcheck disable=SC2086 # the packages are words
    install_missing $packages >"$stub/out" 2>"$stub/err"
    status=$?
    [ "$status" -eq 0 ] && got=ok || got=fails
    [ "$got" = "$outcome" ] || fail "status $status, expected to be $outcome"
    if [ -z "$installs" ]; then
        [ ! -s "$stub/out" ] && [ ! -s "$stub/err" ] && [ ! -s "$APT_CALLS" ] ||
            fail "installed something: $(cat "$stub/out" "$stub/err")"
        continue
    fi
    lines=$(wc -l <"$stub/out")
    log=$(sed -n "s/^installing: $installs (apt's output in \(.*\))$/\1/p" "$stub/out")
    [ "$lines" -eq 1 ] && [ -n "$log" ] ||
        fail "said $lines lines, not the one: $(head -3 "$stub/out")"
    grep -q "^apt-get install .* $installs$" "$APT_CALLS" || fail "apt was not asked for $installs"
    grep -q "^apt-get install -o DPkg::Lock::Timeout=[1-9]" "$APT_CALLS" ||
        fail "apt was not told to wait for dpkg's lock: $(cat "$APT_CALLS")"
    if [ -n "$fails" ]; then
        grep -q "^Unpacking package 700$" "$log" 2>/dev/null ||
            fail "no apt output in the log '$log'"
        grep -q "Unable to locate package $fails" "$stub/err" || fail "apt's error is not shown"
        grep -qF "$log" "$stub/err" || fail "the log is not named with the failure"
    else
        [ ! -s "$stub/err" ] || fail "said on stderr: $(cat "$stub/err")"
        [ ! -e "$log" ] || fail "left its log $log"
    fi
    rm -f "$log"
done <<'CASES'
all there|dpkg bash||ok|
one missing|dpkg xsi0-missing-one||ok|xsi0-missing-one
two missing|xsi0-missing-one dpkg xsi0-missing-two||ok|xsi0-missing-one xsi0-missing-two
apt fails|xsi0-missing-one|xsi0-missing-one|fails|xsi0-missing-one
CASES

# Two installs at once: the first one's apt is held until the second has said that it waits. The
# FIFOs are opened both ways where the other end may not be open yet; the bounds are for safety.
case="two at once"
: >"$APT_CALLS"
APT_FAILS=
hold=$stub/hold
mkdir "$hold" && mkfifo "$hold/in" "$hold/out" "$hold/done" "$stub/said"
exec 5<>"$hold/in"
(export APT_HOLD=$hold; install_missing xsi0-missing-one >"$stub/first" 2>&1) &
first=$!
read -r -t 600 _ <&5 || fail "the first install's apt never ran"
install_missing xsi0-missing-two >"$stub/said" 2>"$stub/err" &
second=$!
exec 6<"$stub/said"
read -r -t 600 installing <&6
read -r -t 600 waiting <&6
echo >"$hold/out"
cat <&6 >/dev/null
exec 6<&-
wait "$first" || fail "the first failed: $(cat "$stub/first")"
wait "$second" || fail "the second failed: $installing / $waiting / $(cat "$stub/err")"
[[ $installing == "installing: xsi0-missing-two "* ]] || fail "the second said '$installing'"
[[ $waiting =~ ^waiting\ for\ another\ apt\ to\ finish\ \(up\ to\ [0-9]+\ s\)$ ]] ||
    fail "the second did not say it waits: '$waiting'"
[ "$(wc -l <"$stub/first")" -eq 1 ] || fail "the first said: $(cat "$stub/first")"
order=$(awk '{ print $2 == "install" ? $NF : $2 }' "$APT_CALLS" | paste -sd ' ')
[ "$order" = "update xsi0-missing-one update xsi0-missing-two" ] || fail "apt ran as: $order"
[ -z "$(ls "$TMPDIR")" ] || fail "left in TMPDIR: $(ls "$TMPDIR")"

# apt's locks held by another program, fcntl locks as dpkg and apt take them: dpkg's (apt is told
# to wait for it), and the package lists' (waited for until the holder ends, before apt runs).
lists_lock=$stub/lists-lock
if command -v python3 >/dev/null; then
    export APT_LISTS_LOCK=$lists_lock
    mkfifo "$stub/said-busy"
    while read -r case lock; do
        : >"$APT_CALLS"
        # The holder says when it holds the lock, and ends when its input does.
        exec 7<>"$hold/done"
        python3 -c 'import fcntl, sys
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()' "$lock" <"$hold/done" >"$hold/in" 7>&- &
        holder=$!
        read -r -t 600 _ <&5 || fail "the holder never held the lock"
        install_missing xsi0-missing-one >"$stub/said-busy" 2>&1 7>&- &
        installer=$!
        exec 6<"$stub/said-busy"
        read -r -t 600 installing <&6
        read -r -t 600 waiting <&6
        [[ $waiting =~ ^waiting\ for\ another\ apt\ to\ finish\ \(up\ to\ [0-9]+\ s\)$ ]] ||
            fail "did not say it waits: '$installing' '$waiting'"
        exec 7>&-
        cat <&6 >/dev/null
        exec 6<&-
        wait "$holder"
        wait "$installer" || fail "failed: $installing / $waiting / $(cat "$stub/said-busy")"
        grep -q "install.* xsi0-missing-one$" "$APT_CALLS" || fail "did not install"
    done <<CASES
dpkg $dpkg_dir/lock-frontend
lists $lists_lock
CASES
fi
exec 5<&-

# What each command installs holds what it needs; the script names every list it is said to
# install from. The cross builds' lists are arm64's.
cross_setup arm64
# command | the lists | packages they must hold
while IFS='|' read -r case lists needs; do
    have=()
    for list in $lists; do
        grep -qw "$list" "$1/${case%% *}" || fail "${case%% *} installs no $list"
        declare -n packages=$list
        have+=("${packages[@]}")
        unset -n packages
    done
    for pkg in $needs; do
        printf '%s\n' "${have[@]}" | grep -qxF "$pkg" || fail "installs no $pkg: ${have[*]}"
    done
done <<'LISTS'
play --version|GAME_PACKAGES PLAY_PACKAGES|g++ cmake make pkg-config libsdl2-dev libsdl2-ttf-dev
play --version|GAME_PACKAGES PLAY_PACKAGES|libjpeg62-turbo-dev libpng-dev libx11-dev
check|GAME_PACKAGES TEST_PACKAGES|g++ cmake clang libgtest-dev libbenchmark-dev xvfb xauth
check|GAME_PACKAGES TEST_PACKAGES|libxtst-dev weston libgl1-mesa-dri openbox appstream
check|GAME_PACKAGES TEST_PACKAGES|libdecor-0-plugin-1-cairo desktop-file-utils
check web|WEB_TEST_PACKAGES|chromium firefox-esr nodejs python3
cross-check|CROSS_GAME_PACKAGES CROSS_TEST_PACKAGES WINDOWS_TEST_PACKAGES|wine qemu-user
cross-check|CROSS_GAME_PACKAGES CROSS_TEST_PACKAGES|crossbuild-essential-arm64 libsdl2-dev:arm64
cross-check|CROSS_TEST_PACKAGES|libgtest-dev:arm64
cross-check windows|WINDOWS_TEST_PACKAGES|wine wine64 g++ cmake libsdl2-dev libgtest-dev xvfb
cross-check windows|WINDOWS_TEST_PACKAGES|xauth openbox libdecor-0-plugin-1-cairo
tests/windows_installer.sh|WINDOWS_INSTALLER_TEST_PACKAGES|wine64 xvfb x11-utils imagemagick
package|GAME_PACKAGES PACKAGE_PACKAGES|g++ cmake libsdl2-dev dpkg-dev file
package arm64|CROSS_GAME_PACKAGES PACKAGE_PACKAGES|crossbuild-essential-arm64 libsdl2-dev:arm64
package arm64|CROSS_GAME_PACKAGES PACKAGE_PACKAGES|libsdl2-ttf-dev dpkg-dev
package windows|WINDOWS_PACKAGE_PACKAGES|g++ cmake ninja-build libsdl2-ttf-dev nsis zip
package web|WEB_PACKAGE_PACKAGES|g++ cmake ninja-build libsdl2-ttf-dev emscripten nodejs zip
tests/package_test.sh|PACKAGE_TEST_PACKAGES|lintian
play web|WEB_PACKAGE_PACKAGES WEB_PLAY_PACKAGES|emscripten nodejs ninja-build python3
LISTS

# Each list is set once: a second setting would take the place of the first for every script.
case="lists"
twice=$(grep -o '^ *[A-Z_]*_PACKAGES=' "$1/tools/deps.sh" | sort | uniq -d | tr -d ' =')
[ -z "$twice" ] || fail "set more than once in tools/deps.sh: $twice"

# The plugin is a package, not the virtual name libdecor recommends it by, and it is a plugin.
case=plugin
plugins=$(for pkg in "${PLAY_PACKAGES[@]}"; do
    apt-cache show --no-all-versions "$pkg" 2>/dev/null
done)
grep -q '^Provides:.*libdecor-0-plugin-1' <<<"$plugins" ||
    fail "what ./play installs holds no libdecor plugin: ${PLAY_PACKAGES[*]}"
exit $failed
