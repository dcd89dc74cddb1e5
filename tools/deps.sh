# Sourced by ./check, ./play, ./package, ./cross-check and bench/measure.sh: installs the Debian
# packages that are missing, named as the release the machine runs has them.
# Usage: install_missing PACKAGE... (says what it installs in a line; apt's output goes to a log)
#        apt_update (fetches the package lists, taking its turn at apt as install_missing does)

# Runs a command as root, through sudo when needed.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "need root or sudo for: $*" >&2
        return 1
    fi
}

# apt-get and dpkg stop at once when another of them holds a lock they want. The scripts take
# turns at them on a lock of their own, an flock of dpkg's folder (dpkg's and apt's own locks are
# fcntl locks of files in it, which this one leaves alone), waiting for it up to apt_wait seconds;
# apt-get install waits as long for dpkg's lock held by anything else (an unattended upgrade).
# apt's update takes the lists' lock at once whatever it is told (apt 2.6 to 3.1): an update by
# another program is waited for until its process ends, and only one started just after that
# still stops it.
apt_wait=1800
dpkg_dir=/var/lib/dpkg
lists_lock=/var/lib/apt/lists/lock

# The process that holds an fcntl lock of FILE now, as /proc/locks lists it by the file's device
# and inode (a line with "->" is a process waiting for it). Fails when none does.
lock_holder() {
    local id
    id=$(stat -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
    # shellcheck disable=SC2086 # the three numbers
    awk -v id="$(printf '%02x:%02x:%s' $id)" '$2 != "->" && $6 == id { print $5; found = 1; exit }
        END { exit !found }' /proc/locks
}

# A log for apt's output: /tmp/xsi0-apt.XXXXXX.log, or in TMPDIR.
apt_log() {
    mktemp --tmpdir --suffix=.log xsi0-apt.XXXXXX
}

# Says that an apt_run waits, once for the run (its `said`).
apt_waiting() {
    [ -n "$said" ] || echo "waiting for another apt to finish (up to $apt_wait s)"
    said=1
}

# Runs COMMAND as root in its turn, its output in LOG, which is removed when it succeeds and kept,
# its end shown, when it fails. Says in a line when it waits for another apt: for its turn; with
# --update, a COMMAND that updates the package lists, for another program's update first; with
# --dpkg, a COMMAND that waits for dpkg's lock too, for whatever holds that.
# Usage: apt_run [--update] [--dpkg] LOG COMMAND...
apt_run() {
    local said='' status=0 log pid
    if [ "$1" = --update ]; then
        shift
        if pid=$(lock_holder "$lists_lock"); then
            apt_waiting
            timeout "$apt_wait" tail --pid="$pid" -f /dev/null || true
        fi
    fi
    if [ "$1" = --dpkg ]; then
        shift
        ! lock_holder "$dpkg_dir/lock-frontend" >/dev/null || apt_waiting
    fi
    log=$1
    shift
    # -o: a daemon that a package's scripts start does not keep the turn.
    as_root flock -o -n -E 75 "$dpkg_dir" "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 75 ]; then
        apt_waiting
        status=0
        as_root flock -o -w "$apt_wait" -E 75 "$dpkg_dir" "$@" >"$log" 2>&1 || status=$?
        [ "$status" -ne 75 ] || echo "another apt still ran after $apt_wait s" >>"$log"
    fi
    if [ "$status" -ne 0 ]; then
        echo "apt failed; the end of its output (all of it in $log):" >&2
        tail -n 40 "$log" >&2
        return 1
    fi
    rm -f "$log"
}

# Fetches the package lists, in the scripts' turn at apt.
apt_update() {
    apt_run --update "$(apt_log)" apt-get update -qq
}

install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    # apt and dpkg say hundreds of lines for a fresh machine: they go to a log, shown if they fail.
    local log
    log=$(apt_log)
    echo "installing: ${missing[*]} (apt's output in $log)"
    apt_run --update --dpkg "$log" env DEBIAN_FRONTEND=noninteractive sh -c 'apt-get update -qq &&
        apt-get install -o DPkg::Lock::Timeout="$0" -y -qq --no-install-recommends "$@"' \
        "$apt_wait" "${missing[@]}"
}

# The version this release's archive offers of a package, empty when it has none. Reads the
# package lists, fetched first when the machine has none yet (a fresh root).
candidate() {
    local version
    version=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [ -z "$version" ]; then
        apt_update >&2
        version=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    fi
    [ "$version" = "(none)" ] || echo "$version"
}

# The package holding Liberation Mono 2, the face built into the kit: fonts-liberation from its
# version 2 on (Debian 13 on, where fonts-liberation2 is left empty, only pointing to it), before
# that fonts-liberation2 (Debian 12, where fonts-liberation is the older face).
font_package() {
    if dpkg --compare-versions "$(candidate fonts-liberation)" ge 1:2; then
        echo fonts-liberation
    else
        echo fonts-liberation2
    fi
}

# The sanitizer and fuzzer runtime of the clang the release installs as `clang`, whose version
# the clang package names in its dependency on clang-N. Asked once clang is installed, or else
# of the archive.
clang_runtime() {
    local version
    version=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null | grep -o 'clang-[0-9][0-9]*' | head -n 1)
    if [ -z "$version" ] && [ -n "$(candidate clang)" ]; then
        version=$(apt-cache depends clang | grep -o 'clang-[0-9][0-9]*' | head -n 1)
    fi
    [ -n "$version" ] || { echo "this release's archive has no clang" >&2; return 1; }
    echo "libclang-rt-${version#clang-}-dev"
}

# What building and running the game needs.
FONT_PACKAGE=$(font_package)
GAME_PACKAGES=(g++ cmake make pkg-config libsdl2-dev libsdl2-ttf-dev libjpeg62-turbo-dev libpng-dev
    libx11-dev "$FONT_PACKAGE")

# The plugin libdecor draws Wayland title bars with, as Debian recommends it with libdecor: the
# cairo one on Debian 12, from Debian 13 on the one its default-libdecor-0-plugin-1 stands for (the
# GTK one, which GNOME has too). The first of libdecor's recommendations, or its first provider.
# The package lists are there by now: font_package's look at the archive fetched them if need be.
decor_plugin() {
    local plugin
    plugin=$(apt-cache depends libdecor-0-0 2>/dev/null | awk '
        provider { print $1; exit }
        /Recommends:/ { if ($2 !~ /^</) { print $2; exit } provider = 1 }')
    if [ -z "$plugin" ]; then
        echo "this release's archive has no libdecor" >&2
        return 1
    fi
    echo "$plugin"
}

# What running the game on a desktop needs besides its libraries, for ./play: a libdecor plugin,
# without which a compositor that draws no title bars (weston's desktop shell, GNOME's) shows the
# windows with none, nor a close control. The Debian package has it from libdecor's Recommends;
# ./package builds without it.
PLAY_PACKAGES=("$(decor_plugin)")

# What the test build and its tests need on top: clang for libFuzzer, a real X server and XTEST
# for the end-to-end tests, weston and Mesa's software GL for the Wayland ones and libdecor's
# cairo plugin, whose title bars the desktop-shell tests expect, the freedesktop validators for
# the installed files, and for measure.sh turbojpeg (its bare-SDL2 yardstick) and GNU time (peak
# memory).
TEST_PACKAGES=(clang "$(clang_runtime)" libgtest-dev libbenchmark-dev xvfb xauth libxtst-dev
    desktop-file-utils appstream weston libgl1-mesa-dri libdecor-0-plugin-1-cairo
    libturbojpeg0-dev time openbox)

# What the Windows build's tests need (./cross-check windows), besides the mingw-w64 toolchain
# that tools/target-libs.sh installs: Debian's Wine, and the build machine's own test build,
# which plays the Windows game through it.
WINDOWS_TEST_PACKAGES=(wine wine64 "${GAME_PACKAGES[@]}" "${TEST_PACKAGES[@]}")

# What making the Debian package needs on top of the game's packages: dpkg-shlibdeps (dpkg-dev)
# for its dependencies, and file, with which CPack finds the binaries to give it.
PACKAGE_PACKAGES=(dpkg-dev file)
# Checking it as Debian checks its own (tests/package_test.sh).
PACKAGE_TEST_PACKAGES=(lintian)

# What making the Windows packages needs (./package windows), beside what tools/target-libs.sh
# installs for the cross build: the build machine's side of the build (the text cells are
# rendered there, with SDL2_ttf and the face, whose Debian copyright file the packages carry),
# Debian's NSIS for the installer, and zip, which makes the zip again with its files in order
# (packaging/remake_zip.cmake).
WINDOWS_PACKAGE_PACKAGES=(g++ cmake make pkg-config ninja-build libsdl2-ttf-dev "$FONT_PACKAGE"
    nsis zip)
# Testing the installer on top (tests/windows_installer.sh): Wine, a display, and tools to find
# the game's window and look at it.
WINDOWS_INSTALLER_TEST_PACKAGES=(wine64 xvfb x11-utils imagemagick)

# What making the browser's package needs (./package web), beside what tools/target-libs.sh
# installs for the emscripten build: the build machine's side of the build (the text cells are
# rendered there, with SDL2_ttf and the face, whose Debian copyright file the package carries),
# emscripten with its node, and zip, which makes the zip again with its files in order.
WEB_PACKAGE_PACKAGES=(g++ cmake make pkg-config ninja-build libsdl2-ttf-dev "$FONT_PACKAGE"
    emscripten nodejs zip)
# Playing it (./play web): Debian's Python, whose http.server serves the folder.
WEB_PLAY_PACKAGES=(python3)
# Testing it (./check web): Debian's Chromium and Firefox ESR, driven by puppeteer-core (DevTools'
# protocol and WebDriver BiDi), which npm installs under node from the lock file in
# tests/browser/, and Python's http.server serving the folder. npm is Debian's own package unless
# node came with one.
WEB_TEST_PACKAGES=(chromium firefox-esr nodejs python3)

# A cross build for another Debian architecture (./package ARCH, ./cross-check): Debian's cross
# compilers, and the target's libraries beside the build machine's through multiarch. The text
# cells are rendered on the build machine, so SDL2_ttf, the face and a native compiler are its own.
# Usage: cross_setup ARCH. Adds ARCH to dpkg's architectures if it is not there yet, and sets
# CROSS_TOOLCHAIN (the CMake toolchain file), CROSS_GAME_PACKAGES and CROSS_TEST_PACKAGES (the
# unit tests run under qemu-user).
cross_setup() {
    local triplet
    case $1 in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    *)
        echo "no cross build for '$1': arm64 or armhf" >&2
        return 1
        ;;
    esac
    CROSS_TOOLCHAIN=$PWD/cmake/toolchains/$triplet.cmake
    dpkg --print-foreign-architectures | grep -qx "$1" ||
        apt_run "$(apt_log)" dpkg --add-architecture "$1"
    CROSS_GAME_PACKAGES=(g++ cmake make pkg-config libsdl2-ttf-dev "$FONT_PACKAGE"
        "crossbuild-essential-$1" "libsdl2-dev:$1" "libjpeg62-turbo-dev:$1" "libpng-dev:$1"
        "libx11-dev:$1")
    CROSS_TEST_PACKAGES=(qemu-user "libgtest-dev:$1" "libstdc++6:$1")
}
