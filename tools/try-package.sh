#!/usr/bin/env bash
# Tries packages made by ./package as a user would: each in a clean root of the release it was
# built for (tools/root.sh), installed with apt-get from the file (its architecture added to
# dpkg's when foreign), started (`xsi0 --version`; under qemu-user for ARM), then removed,
# leaving nothing behind. Usage: tools/try-package.sh DEB...
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)

status=0
for deb in "$@"; do
    version=$(dpkg-deb -f "$deb" Version)
    arch=$(dpkg-deb -f "$deb" Architecture)
    case $version in
    *~deb12u*) release=bookworm ;;
    *~deb13u*) release=trixie ;;
    *)
        echo "$deb: no release in its version $version" >&2
        exit 2
        ;;
    esac
    # A program of another architecture starts through qemu-user's static build, taken in.
    qemu=() with=(--with "$deb")
    case $arch in
    arm64) qemu=(/usr/bin/qemu-aarch64-static) ;;
    armhf) qemu=(/usr/bin/qemu-arm-static) ;;
    esac
    [ ${#qemu[@]} -eq 0 ] || with+=(--with "${qemu[0]}")
    echo "== $deb on Debian $release"
    "$here/root.sh" run "$release" "${with[@]}" sh -euc '
        deb=/with/$(basename "$1") arch=$2 qemu=${3:+/with/$(basename "$3")}
        [ "$arch" = "$(dpkg --print-architecture)" ] || dpkg --add-architecture "$arch"
        apt-get update -qq
        apt-get install -y -qq "$deb" >/dev/null
        dpkg-query -W -f="installed \${Package} \${Version} \${Architecture}\n" xsi0
        ${qemu:+env QEMU_LD_PREFIX=/ "$qemu"} /usr/games/xsi0 --version
        apt-get remove -y -qq xsi0 >/dev/null
        if dpkg-query -W -f="\${db:Status-Status}" xsi0 2>/dev/null | grep -qx installed; then
            echo "still installed" >&2
            exit 1
        fi
        for path in /usr/games/xsi0 /usr/share/xsi0 /usr/share/applications/ro.xsi0.xsi0.desktop; do
            [ ! -e "$path" ] || { echo "left behind: $path" >&2; exit 1; }
        done
        echo "removed, nothing left"
    ' sh "$(basename "$deb")" "$arch" "${qemu[@]}" || { echo "FAILED: $deb" >&2; status=1; }
done
exit $status
