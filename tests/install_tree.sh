#!/bin/sh
# Checks a staging install: every file and folder with its mode against the expected list, the
# desktop entry through desktop-file-validate (not a word from it) and the AppStream metadata
# through appstreamcli (0.16 to 1.2), naming this version.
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
    # The project has no homepage, and none is made up for it: appstreamcli 1.0 on warns of
    # that (url-homepage-missing) and fails the file for it. That one warning is let through;
    # any other warning or error still fails, and so does a failure that does not name it.
    said=$(appstreamcli validate --no-net "$data" 2>&1) || {
        others=$(printf '%s\n' "$said" | grep -E '^[EW]: ' | grep -v ': url-homepage-missing$' || :)
        if [ -n "$others" ] || ! printf '%s\n' "$said" | grep -q ': url-homepage-missing$'; then
            failed=1
        fi
    }
    printf '%s\n' "$said" >&2
    grep -q "<release version=\"$version\"" "$data" ||
        { echo "$data has no release $version" >&2; failed=1; }
done
exit $failed
