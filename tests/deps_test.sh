#!/usr/bin/env bash
# Checks tools/deps.sh: install_missing says in one line what it installs and leaves apt's output
# in the log it names, showing it when apt fails, and what ./play installs holds a libdecor plugin
# of this release's archive. apt-get is a stand-in that prints as much as a fresh machine's install.
# Usage: deps_test.sh SOURCE_DIR
set -uo pipefail
. "$1/tools/deps.sh"

stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
cat >"$stub/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$APT_CALLS"
case $* in *install*)
    seq 700 | sed 's/^/Unpacking package /'
    [ -z "$APT_FAILS" ] || { echo "E: Unable to locate package $APT_FAILS" >&2; exit 100; }
esac
EOF
chmod +x "$stub/apt-get"
PATH=$stub:$PATH
as_root() { "$@"; } # the stand-in needs no root
export APT_CALLS=$stub/calls APT_FAILS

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
    grep -q "^Unpacking package 700$" "$log" 2>/dev/null || fail "no apt output in the log '$log'"
    grep -q "^apt-get install .* $installs$" "$APT_CALLS" || fail "apt was not asked for $installs"
    if [ -n "$fails" ]; then
        grep -q "Unable to locate package $fails" "$stub/err" || fail "apt's error is not shown"
        grep -qF "$log" "$stub/err" || fail "the log is not named with the failure"
    else
        [ ! -s "$stub/err" ] || fail "said on stderr: $(cat "$stub/err")"
    fi
    rm -f "$log"
done <<'EOF'
all there|dpkg bash||ok|
one missing|dpkg xsi0-missing-one||ok|xsi0-missing-one
two missing|xsi0-missing-one dpkg xsi0-missing-two||ok|xsi0-missing-one xsi0-missing-two
apt fails|xsi0-missing-one|xsi0-missing-one|fails|xsi0-missing-one
EOF

# The plugin is a package, not the virtual name libdecor recommends it by, and it is a plugin.
case=plugin
plugins=$(for pkg in "${PLAY_PACKAGES[@]}"; do
    apt-cache show --no-all-versions "$pkg" 2>/dev/null
done)
grep -q '^Provides:.*libdecor-0-plugin-1' <<<"$plugins" ||
    fail "what ./play installs holds no libdecor plugin: ${PLAY_PACKAGES[*]}"
exit $failed
