#!/usr/bin/env bash
# Clean roots of Debian releases, made by Debian's own mmdebstrap, and commands run inside them:
# ./package builds there for a release other than the machine's own, .ci/run checks there.
#
#   tools/root.sh run RELEASE [--source] [--with FILE]... [--out DIR] COMMAND...
#       Unpacks a fresh copy of RELEASE's root, mounts what Xvfb and weston need, and runs
#       COMMAND there as root. With --source, a copy of this source tree (its files git knows,
#       as they are now, no build folders) is in /src and COMMAND starts there; each --with FILE
#       is copied to the root's /with; with --out, what COMMAND leaves in the root's /out is
#       copied to DIR. The copy is thrown away afterwards.
#   tools/root.sh make RELEASE
#       Makes RELEASE's root afresh.
#   tools/root.sh ready RELEASE
#       Makes RELEASE's root when missing or stale, as run does first.
#
# RELEASE: bookworm, trixie, testing (or any release Debian's mirror has). Needs root (or sudo).
# The roots are kept in XSI0_ROOTS (default /var/cache/xsi0/roots), one tar each, made again when
# older than a week; the packages downloaded into them are kept there too, so that a later run
# installs the same packages without fetching them again.
set -euo pipefail

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
src=$(cd "$here/.." && pwd)
. "$here/deps.sh"

roots=${XSI0_ROOTS:-/var/cache/xsi0/roots}
mirror=${XSI0_MIRROR:-http://deb.debian.org/debian}
security_mirror=${XSI0_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

usage() {
    echo "usage: tools/root.sh run RELEASE [--source] [--with FILE]... [--out DIR] COMMAND..." >&2
    echo "       tools/root.sh make|ready RELEASE" >&2
    exit 2
}

[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=XSI0_ROOTS,XSI0_MIRROR,XSI0_SECURITY_MIRROR "$0" "$@"

# Testing's Release files say they expire within days and are not always renewed in time.
apt_options=(--aptopt='Acquire::Check-Valid-Until "false"')

make_root() {
    local release=$1 tar=$roots/$1.tar new=$roots/$1.new.tar
    install_missing mmdebstrap
    mkdir -p "$roots"
    echo "making a clean root of Debian $release in $tar"
    # git to clone with, sudo because the scripts call it for a user who is not root. The name
    # ends in .tar: mmdebstrap makes what the name says.
    # A stable release with its point-release and security updates, as an installed machine has it:
    # without them a root would try what players no longer have (an older browser, say).
    local sources=("deb $mirror $release main")
    case $release in
    bookworm | trixie)
        sources+=("deb $mirror $release-updates main" "deb $security_mirror $release-security main")
        ;;
    esac
    mmdebstrap --quiet --variant=minbase --include=git,ca-certificates,sudo "${apt_options[@]}" \
        "$release" "$new" "${sources[@]}"
    mv "$new" "$tar"
}

# The root's tar, made when missing or over a week old: a release's packages move on.
ensure_root() {
    local tar=$roots/$1.tar
    # One maker at a time; a second run waits for the first one's root.
    mkdir -p "$roots"
    exec 9>"$roots/$1.lock"
    flock 9
    if [ ! -f "$tar" ] || [ -n "$(find "$tar" -mtime +7)" ]; then
        make_root "$1"
    fi
    exec 9>&-
}

run_in_root() {
    local release=$1 copy_source=0 out= with=()
    shift
    while [ $# -gt 0 ]; do
        case $1 in
        --source) copy_source=1 ;;
        --with)
            with+=("$(readlink -f "$2")")
            shift
            ;;
        --out)
            out=$2
            shift
            ;;
        *) break ;;
        esac
        shift
    done
    [ $# -gt 0 ] || usage
    ensure_root "$release"

    dir=$(mktemp -d /var/tmp/xsi0-root.XXXXXX)
    kept=$roots/apt-$release
    mounted=()
    trap cleanup EXIT
    tar -xf "$roots/$release.tar" -C "$dir"

    # What the tests need of a system: processes, devices, pseudo-terminals, POSIX shared memory
    # (Xvfb, Mesa) and a /tmp and /run of their own for sockets.
    mount_in proc "$dir/proc" -t proc
    mount_in sysfs "$dir/sys" -t sysfs
    mount_in /dev "$dir/dev" --rbind
    mount --make-rslave "$dir/dev"
    mount_in tmpfs "$dir/dev/shm" -t tmpfs
    mount_in tmpfs "$dir/tmp" -t tmpfs
    mount_in tmpfs "$dir/run" -t tmpfs
    # apt takes its archives folder's lock at once, so each root has a folder of its own: the
    # packages fetched before are linked into it, the new ones linked back afterwards (copied
    # across file systems).
    mkdir -p "$kept" "$dir/var/cache/apt/archives"
    find "$kept" -maxdepth 1 -name '*.deb' -exec cp -l -t "$dir/var/cache/apt/archives" {} + \
        2>/dev/null || cp -t "$dir/var/cache/apt/archives" "$kept"/*.deb 2>/dev/null || true
    cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
    printf 'Acquire::Check-Valid-Until "false";\n' >"$dir/etc/apt/apt.conf.d/80xsi0"

    local cwd=/
    if [ $copy_source -eq 1 ]; then
        mkdir -p "$dir/src"
        git -C "$src" ls-files -z --cached --others --exclude-standard |
            (cd "$src" && tar --null -T - -cf - 2>/dev/null) | tar -xf - -C "$dir/src"
        cwd=/src
    fi
    mkdir -p "$dir/out" "$dir/with"
    [ ${#with[@]} -eq 0 ] || cp "${with[@]}" "$dir/with/"
    local status=0
    chroot "$dir" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        sh -c 'cd "$0" && exec "$@"' "$cwd" "$@" || status=$?
    if [ -n "$out" ]; then
        mkdir -p "$out"
        cp -a "$dir/out/." "$out/"
    fi
    return $status
}

mount_in() {
    local what=$1 where=$2
    shift 2
    mkdir -p "$where"
    mount "$@" "$what" "$where"
    mounted=("$where" "${mounted[@]}")
}

# Undone whatever happens: the packages apt fetched are kept, the mounts undone, last first
# (lazily for /dev's tree), then the copy removed.
cleanup() {
    local where deb
    for deb in "$dir"/var/cache/apt/archives/*.deb; do
        [ -f "$deb" ] && [ ! -e "$kept/${deb##*/}" ] || continue
        # Whole or not at all, for a root that starts meanwhile.
        cp -l "$deb" "$kept/" 2>/dev/null || { cp "$deb" "$kept/.${deb##*/}" &&
            mv "$kept/.${deb##*/}" "$kept/${deb##*/}"; } || true
    done
    for where in "${mounted[@]}"; do
        umount -R "$where" 2>/dev/null || umount -R -l "$where" || true
    done
    # Nothing of the host's may still be mounted under the copy when it is removed.
    if ! grep -q " $dir/" /proc/self/mounts; then
        rm -rf --one-file-system "$dir"
    else
        echo "root.sh: left $dir, something is still mounted in it" >&2
    fi
}

case ${1:-} in
make)
    [ $# -eq 2 ] || usage
    make_root "$2"
    ;;
ready)
    [ $# -eq 2 ] || usage
    ensure_root "$2"
    ;;
run)
    [ $# -ge 3 ] || usage
    shift
    run_in_root "$@"
    ;;
*) usage ;;
esac
