# Sourced by ./check, ./play and ./package: installs the Debian packages that are missing.
# Usage: install_missing PACKAGE...

install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and running the game needs.
GAME_PACKAGES=(g++ cmake make pkg-config libsdl2-dev libsdl2-ttf-dev libjpeg62-turbo-dev libpng-dev
    libx11-dev fonts-liberation2)

# What the test build and its tests need on top: clang for libFuzzer, a real X server and XTEST
# for the end-to-end tests, weston and Mesa's software GL for the Wayland ones and libdecor's
# title bars for weston's desktop shell, the freedesktop validators for the installed files, and
# turbojpeg for the bare-SDL2 yardstick of measure.sh.
TEST_PACKAGES=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev xvfb xauth libxtst-dev
    desktop-file-utils appstream weston libgl1-mesa-dri libdecor-0-plugin-1-cairo
    libturbojpeg0-dev)

# What making the Debian package needs on top of the game's packages: dpkg-shlibdeps (dpkg-dev)
# for its dependencies, and file, with which CPack finds the binaries to give it.
PACKAGE_PACKAGES=(dpkg-dev file)
