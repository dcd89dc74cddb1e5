#!/usr/bin/env bash
# Measures the Windows build of "X si 0" under Wine, by the same method as bench/measure.sh: the
# game's xsi0.exe and the bare-SDL2 yardstick built for Windows (bench/bare_sdl.c on libjpeg) take
# turns under one wine64, in a private Xvfb under openbox, and bench/measure_probe prints the
# table: start to the menu picture on the screen, game beside bare, the presses, and CPU while
# idle, of the game's process and of wineserver beside it.
#
#   bench/measure-windows.sh     builds the game for Windows in build-win/ (the libraries from
#                                tools/target-libs.sh windows), the yardstick beside it, and the
#                                probe in build-bench/ as measure.sh does.
#   bench/measure-windows.sh OTHER.exe...
#                                the same, with other builds of the game (an older one, to
#                                compare) taking turns with it in each run, a table each.
#
# One fresh Wine prefix a run of the script (wineboot, about 12 s), with its wineserver kept
# running (-p) through the measuring and stopped at the end. Knobs (environment): those of
# measure.sh, and WARM=1: a Windows program of the prefix's own (cmd.exe, waiting on its input)
# stays running throughout, so that Wine's own processes (services.exe, explorer.exe and the
# rest) are up when each program starts, as Windows' are; WARM=0 has each start bring them up
# and each end take them down. DISPLAYS=FIRST-LAST: the X display is the first free one of that
# range, :230 to :239 unless set.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
build="$repo/build-bench"
win="$repo/build-win"
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
fail() {
    echo "measure-windows.sh: $*" >&2
    exit 1
}

. "$repo/tools/deps.sh"
install_missing "${GAME_PACKAGES[@]}" "${TEST_PACKAGES[@]}" wine64 openbox
log="$(mktemp "${TMPDIR:-/tmp}/xsi0-measure-windows.XXXXXX")"
prefix_dir=""
xvfb=""
resident=""
cleanup() {
    [[ -z "$xvfb" ]] || kill "$xvfb" 2>/dev/null || true
    [[ -z "$resident" ]] || kill "$resident" 2>/dev/null || true
    if [[ -n "$prefix_dir" ]]; then
        WINEPREFIX="$prefix_dir" "$wineserver" -k 2>/dev/null || true
        rm -rf "$prefix_dir"
    fi
    rm -f "$log"
}
trap cleanup EXIT

# The probe, for Linux; the game and the yardstick, for Windows.
if ! cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DXSI0_TESTS=ON >"$log" 2>&1 ||
    ! cmake --build "$build" -j4 --target measure_probe >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "the probe's build failed"
fi
libs="$("$repo/tools/target-libs.sh" windows)" || fail "the Windows libraries could not be built"
if ! cmake -S "$repo" -B "$win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DXSI0_TARGET_LIBS="$libs" -DCMAKE_BUILD_TYPE=Release -DXSI0_TESTS=OFF >>"$log" 2>&1 ||
    ! cmake --build "$win" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "the Windows build failed"
fi
# A console program, as the game is, linked statically as the game is; -O2 as CMake's Release.
mkdir -p "$win/bench"
flags="$(PKG_CONFIG_LIBDIR="$libs/lib/pkgconfig" pkg-config --static --cflags --libs sdl2 libjpeg)"
# shellcheck disable=SC2086 # the flags are words
if ! x86_64-w64-mingw32-gcc-posix -O2 -std=c11 -o "$win/bench/bare_sdl.exe" "$repo/bench/bare_sdl.c" \
    ${flags//-mwindows/-mconsole} -static >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "the yardstick's Windows build failed"
fi

displays="${DISPLAYS:-230-239}"
[[ "$displays" =~ ^[0-9]+-[0-9]+$ ]] || fail "DISPLAYS is FIRST-LAST, as 230-239"
display=""
for n in $(seq "${displays%-*}" "${displays#*-}"); do
    [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] || { display=$n; break; }
done
[[ -n "$display" ]] || fail "displays :${displays%-*} to :${displays#*-} are all taken"

prefix_dir="$(mktemp -d "${TMPDIR:-/tmp}/xsi0-wine.XXXXXX")"
# No offer to download Mono and Gecko, and no menu entries from Wine's menu builder in the home
# folder, outside the prefix.
export WINEPREFIX="$prefix_dir" WINEDEBUG=-all
ours="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}$ours"
# wineboot's processes take the display they start on as the desktop's: an Xvfb of their own on
# the probe's display number, gone before the probe's comes up there.
echo "making the Wine prefix $WINEPREFIX" >&2
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >>"$log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -e "/tmp/.X11-unix/X$display" ]] && break; sleep 0.1; done
DISPLAY=":$display" "$wine64" wineboot -i >>"$log" 2>&1 || fail "wineboot failed"
"$wineserver" -w # the prefix's processes all ended, its server with them
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=""
"$wineserver" -p # goes to the background, and stays till -k
server=""
for pid in $(pgrep -x wineserver64 || true) $(pgrep -x wineserver || true); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX"; then
        server=$pid
    fi
done
[[ -n "$server" ]] || fail "the prefix's wineserver did not start"

if [[ "${WARM:-1}" != 0 ]]; then
    # cmd.exe waits on a pipe that nothing writes to (this shell holds it open), with no window;
    # started once the probe's X server is up, whose display Wine's own processes then take.
    mkfifo "$prefix_dir/hold"
    exec 8<>"$prefix_dir/hold"
    (
        for _ in $(seq 300); do [[ -e "/tmp/.X11-unix/X$display" ]] && break; sleep 0.1; done
        DISPLAY=":$display" exec "$wine64" cmd.exe <"$prefix_dir/hold" >/dev/null 2>&1
    ) &
    resident=$!
fi

pkg() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo "?"; }
cpu_model="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
game="$win/xsi0.exe"
echo "X si 0 measurements, Windows build under Wine  $(date '+%Y-%m-%d %H:%M:%S')"
echo "game     $game ($(stat -c %s "$game") bytes, built $(date -r "$game" '+%Y-%m-%d %H:%M:%S'))"
echo "bare     $win/bench/bare_sdl.exe (SDL2 and libjpeg of $libs)"
echo "repository at $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "machine  nproc=$(nproc)  ${cpu_model:-unknown cpu}  kernel $(uname -r)," \
    "load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
echo "packages wine64 $(pkg wine64), xvfb $(pkg xvfb), openbox $(pkg openbox), time $(pkg time);" \
    "WARM=${WARM:-1}"
"$build/bench/measure_probe" --display "$display" --wine "$wine64" --wineserver "$server" \
    --bare "$win/bench/bare_sdl.exe" "$game" "$@"
