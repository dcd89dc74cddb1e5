#!/usr/bin/env bash
# Measures the browser build of "X si 0" in Debian's headless Chromium and prints a table of
# figures: navigation to the menu picture on the canvas beside a bare SDL2 page that shows the
# same picture, press to echo and press to the move on the canvas at each device pixel ratio, and
# the page's CPU while the game waits. bench/measure_web.js does the measuring, through the
# browser tests' harness, and says what each figure is; this script builds what it runs and says
# what it ran on.
#
#   bench/measure-web.sh     makes the browser's folder (./package web, in build-package-web/ and
#                            dist/), installs puppeteer-core in tests/browser/ from its lock file,
#                            and builds the yardstick, bench/bare_sdl.c, with emcc against the
#                            libraries of tools/target-libs.sh web, -Oz as the game's Release,
#                            into a scratch folder with its page (bench/bare_sdl.html) and the
#                            folder's background.jpg; both pages fetch the picture into the
#                            program's files before it starts.
#
# Knobs (environment): RUNS=5 MENU_PRESSES=20 GAME_PRESSES=10 SPACING_MS=150 CPU_S=10
# RATIOS="1 2 3", and BUILD=0: the folder ./package web left in dist/ as it is, unbuilt. Takes
# about 90 s once built. It only measures: the exit status is 0 unless the setup fails
# (packages, the builds, the browser); what goes wrong in a run is listed under the table.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
fail() {
    echo "measure-web.sh: $*" >&2
    exit 1
}

cd "$repo"
. tools/deps.sh
install_missing "${WEB_PACKAGE_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
command -v npm >/dev/null || install_missing npm
log="$(mktemp "${TMPDIR:-/tmp}/xsi0-measure-web.XXXXXX")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/xsi0-measure-web.XXXXXX")"
trap 'rm -rf "$log" "$scratch"' EXIT

if [[ "${BUILD:-1}" != 0 ]] && ! ./package web >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "./package web failed"
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package-web/CMakeCache.txt 2>/dev/null)"
folder="$repo/dist/xsi0-$version-web"
[[ -n "$version" && -f "$folder/xsi0.wasm" ]] || fail "no browser folder in dist/: ./package web"
# Only what the lock file names, and no package's install scripts.
(cd tests/browser && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) >>"$log" 2>&1 ||
    fail "npm ci in tests/browser failed"

# The yardstick as the game is linked for the page: one factory, the files through FS.
libs="$(tools/target-libs.sh web)" || fail "the browser's libraries could not be built"
flags="$(PKG_CONFIG_LIBDIR="$libs/lib/pkgconfig" pkg-config --static --cflags --libs sdl2 libjpeg)"
# shellcheck disable=SC2086 # the flags are words
if ! NODE_PATH=/usr/share/nodejs emcc -Oz -DNDEBUG -std=c11 -sUSE_SDL=0 -o "$scratch/bare_sdl.js" \
    bench/bare_sdl.c $flags -sMODULARIZE=1 -sEXPORT_NAME=createBare -sENVIRONMENT=web \
    -sEXPORTED_RUNTIME_METHODS=[FS] >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "the yardstick's build failed"
fi
cp bench/bare_sdl.html "$scratch/index.html"
cp "$folder/background.jpg" "$scratch/"

pkg() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo "?"; }
size() { stat -c %s "$1"; }
cpu_model="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "X si 0 measurements, browser build  $(date '+%Y-%m-%d %H:%M:%S')"
echo "game     $folder (xsi0.wasm $(size "$folder/xsi0.wasm"), xsi0.js $(size "$folder/xsi0.js")" \
    "bytes, built $(date -r "$folder/xsi0.wasm" '+%Y-%m-%d %H:%M:%S'))"
echo "bare     bench/bare_sdl.c (bare_sdl.wasm $(size "$scratch/bare_sdl.wasm"), bare_sdl.js" \
    "$(size "$scratch/bare_sdl.js") bytes; SDL2 and libjpeg of $libs)"
echo "repository at $(git rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "machine  nproc=$(nproc)  ${cpu_model:-unknown cpu}  kernel $(uname -r)," \
    "load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
echo "packages chromium $(pkg chromium), emscripten $(pkg emscripten), nodejs $(pkg nodejs)," \
    "python3 $(pkg python3) (http.server on 127.0.0.1)"
node bench/measure_web.js "$folder" "$scratch" || fail "the measuring failed"
