#!/usr/bin/env bash
# Measures the real "X si 0" game binary under a private Xvfb and prints a table of figures:
# start-up beside a plain Xlib window and a bare SDL2 program, press to echo, the switch to the
# game window, the final key to exit, CPU while idle and per press, wake-ups and peak memory.
# bench/measure_probe.cpp does the measuring and says what each figure is; this script builds it
# and the game, and says what they ran on.
#
#   bench/measure.sh [GAME...]   GAME defaults to the game of build-bench/ (Release, as for
#                                kit_bench), built first like the probe. Several games (builds to
#                                compare, such as one from another branch) take turns within
#                                each run, beside the same yardsticks, a table each.
#
# Knobs (environment): RUNS=5 MENU_PRESSES=20 GAME_PRESSES=10 SPACING_MS=150 CPU_S=5
# PRESS_CPU=10 PRESS_CPU_SPACING_MS=500. Takes about 65 s. It only measures: the exit status is 0
# unless the setup fails (packages, the build, no X server); what goes wrong in a run is listed
# under the table.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
build="$repo/build-bench"
fail() {
    echo "measure.sh: $*" >&2
    exit 1
}

. "$repo/tools/deps.sh"
install_missing "${GAME_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
log="$(mktemp "${TMPDIR:-/tmp}/xsi0-measure-build.XXXXXX")"
trap 'rm -f "$log"' EXIT
if ! cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DXSI0_TESTS=ON >"$log" 2>&1 ||
    ! cmake --build "$build" -j2 --target xsi0 measure_probe >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "the build failed"
fi
games=()
for g in "${@:-$build/xsi0}"; do
    games+=("$(realpath "$g")")
    [[ -x "${games[-1]}" ]] || fail "not an executable file: ${games[-1]}"
done
# Figures of an old binary mislead: say so when a source file is newer than this tree's game.
stale=""
for g in "${games[@]}"; do
    [[ "$g" == "$(realpath "$build/xsi0")" ]] || continue
    stale="$(find "$repo" \( -name 'build*' -o -name '.git' -o -name tests -o -name bench \) -prune -o \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.cpp.in' -o -name 'icon-128.png' -o -name CMakeLists.txt \) \
        -newer "$g" -print 2>/dev/null | head -n 3 | tr '\n' ' ')"
done

pkg() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo "?"; }
cpu_model="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "X si 0 measurements  $(date '+%Y-%m-%d %H:%M:%S')"
for g in "${games[@]}"; do
    echo "game     $g ($(stat -c %s "$g") bytes, built $(date -r "$g" '+%Y-%m-%d %H:%M:%S'))"
done
echo "repository at $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "machine  nproc=$(nproc)  ${cpu_model:-unknown cpu}  kernel $(uname -r)," \
    "load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
echo "packages xvfb $(pkg xvfb), libsdl2-2.0-0 $(pkg libsdl2-2.0-0), time $(pkg time)"
[[ -n "$stale" ]] && echo "WARNING  sources newer than the game binary (${stale% }): rebuild it"
"$build/bench/measure_probe" "${games[@]}"
