#!/bin/sh
# Checks a staging install: every file and folder with its mode against the expected list, the
# desktop entry through desktop-file-validate (not a word from it) and the AppStream metadata
# through appstreamcli, naming this version.
# Usage: install_tree.sh STAGE EXPECTED VERSION
set -eu
stage=$1 expected=$2 version=$3
cd "$stage"

find . -mindepth 1 -printf '%m %y %P\n' | LC_ALL=C sort -k3 >"$stage.tree"
diff -u "$expected" "$stage.tree" || { echo "the install tree differs from $expected" >&2; exit 1; }

failed=0
for entry in usr/share/applications/*.desktop; do
    said=$(desktop-file-validate "$entry" 2>&1) || failed=1
    [ -z "$said" ] || { echo "$said" >&2; failed=1; }
done
for data in usr/share/metainfo/*.xml; do
    appstreamcli validate --no-net "$data" >&2 || failed=1
    grep -q "<release version=\"$version\"" "$data" ||
        { echo "$data has no release $version" >&2; failed=1; }
done
exit $failed
