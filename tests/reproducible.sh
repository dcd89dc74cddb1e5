#!/usr/bin/env bash
# Checks that the packages are reproducible: the commit checked out (HEAD) is cloned twice, and
# each clone makes the packages named (./package), one clone after the other; every file of the
# two dist/ folders must be the same, byte for byte. The second build differs from the first
# where two build machines may: the clone's path, the time zone, the umask, and when /dev/shm is
# a tmpfs with room, the file system, which lists a folder's files in another order. Names the
# first file that differs, with cmp's line (and diffoscope's report, when it is installed).
# Usage: tests/reproducible.sh [deb] [windows] [web]   (all three by default)
# Uncommitted changes are not in the clones: the check is of the commit.
set -euo pipefail
source_dir=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb windows web)
for kind in "${kinds[@]}"; do
    case $kind in
    deb | windows | web) ;;
    *) echo "usage: tests/reproducible.sh [deb] [windows] [web]" >&2; exit 2 ;;
    esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/xsi0-reproducible.XXXXXX")
elsewhere=$work
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] &&
    [ "$(df -k --output=avail /dev/shm | tail -n 1)" -gt $((2 << 20)) ]; then
    elsewhere=$(mktemp -d /dev/shm/xsi0-reproducible.XXXXXX)
fi
trap 'rm -rf "$work" "$elsewhere"' EXIT
commit=$(git -C "$source_dir" rev-parse HEAD)
[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
    echo "note: uncommitted changes are not checked, only commit $commit" >&2

# Two paths that differ in length and depth, so that a path carried into a package shows; time
# zones 14 hours apart and umasks that differ for the group.
first=$work/first/xsi0
second=$elsewhere/second/elsewhere/x-si-0
build() {
    local clone=$1 kind
    git clone -q --no-local --no-checkout "$source_dir" "$clone"
    git -C "$clone" checkout -q --detach "$commit"
    for kind in "${kinds[@]}"; do
        echo "== $kind in $clone (TZ=$TZ, umask $(umask))"
        case $kind in
        deb) "$clone/package" ;;
        *) "$clone/package" "$kind" ;;
        esac
    done
}
(umask 022 && export TZ=UTC0 && build "$first")
(umask 002 && export TZ=XST-14 && build "$second")

# The same files on both sides, then the same bytes in each.
list() { (cd "$1/dist" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort); }
if ! diff -u <(list "$first") <(list "$second"); then
    echo "FAIL: the two builds made different files" >&2
    exit 1
fi
while read -r type path; do
    [ "$type" = f ] || continue
    if ! said=$(cmp "$first/dist/$path" "$second/dist/$path" 2>&1); then
        echo "FAIL: dist/$path differs between the two builds: $said" >&2
        if command -v diffoscope >/dev/null; then
            diffoscope --text - "$first/dist/$path" "$second/dist/$path" | head -n 200 >&2 || :
        fi
        exit 1
    fi
done < <(list "$first")
echo "reproducible: $(list "$first" | grep -c '^f') files the same in both builds of $commit"
