# Sourced by ./check, ./play, ./package, ./cross-check and bench/measure.sh: installs the Debian
# packages that are missing, named as the release the machine runs has them.
# Usage: install_missing PACKAGE...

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

install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The version this release's archive offers of a package, empty when it has none. Reads the
# package lists, fetched first when the machine has none yet (a fresh root).
candidate() {
    local version
    version=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [ -z "$version" ]; then
        as_root apt-get update -qq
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
GAME_PACKAGES=(g++ cmake make pkg-config libsdl2-dev libsdl2-ttf-dev libjpeg62-turbo-dev libpng-dev
    libx11-dev "$(font_package)")

# What the test build and its tests need on top: clang for libFuzzer, a real X server and XTEST
# for the end-to-end tests, weston and Mesa's software GL for the Wayland ones and libdecor's
# title bars for weston's desktop shell, the freedesktop validators for the installed files, and
# for measure.sh turbojpeg (its bare-SDL2 yardstick) and GNU time (peak memory).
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
    dpkg --print-foreign-architectures | grep -qx "$1" || as_root dpkg --add-architecture "$1"
    CROSS_GAME_PACKAGES=(g++ cmake make pkg-config libsdl2-ttf-dev "$(font_package)"
        "crossbuild-essential-$1" "libsdl2-dev:$1" "libjpeg62-turbo-dev:$1" "libpng-dev:$1"
        "libx11-dev:$1")
    CROSS_TEST_PACKAGES=(qemu-user "libgtest-dev:$1" "libstdc++6:$1")
}
