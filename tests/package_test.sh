#!/usr/bin/env bash
# Checks Debian packages made by ./package as Debian checks its own: lintian finds no error and no
# warning in any (an override, in the package, says why beside it).
# Usage: tests/package_test.sh DEB...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: tests/package_test.sh DEB..." >&2; exit 2; }
. "$(dirname "$(readlink -f "$0")")/../tools/deps.sh"
install_missing "${PACKAGE_TEST_PACKAGES[@]}"

status=0
for deb in "$@"; do
    # Lintian warns of root only because it unpacks what it checks; its checks are the same.
    if lintian --fail-on error,warning "$deb" 2> >(grep -v '^running with root' >&2); then
        echo "lintian: no error, no warning in $deb"
    else
        echo "FAIL: lintian finds errors or warnings in $deb" >&2
        status=1
    fi
done
exit $status
