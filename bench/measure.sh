#!/usr/bin/env bash
# Measures the real "X si 0" game binary under a private Xvfb and prints a table of figures.
#
#   bench/measure.sh [GAME]      GAME defaults to build-play/xsi0 in the repository; when that
#                                is missing it is built first (Release, target xsi0 only).
#
# What it measures (RUNS whole sessions, 5 by default; timings are medians over the runs):
#   - process start until the menu picture is on screen (a pixel inside the upper button,
#     read with XGetImage in a tight loop);
#   - XTEST press until its echo line is read from the game's stdout: presses in the menu at a
#     spot that starts nothing, presses in the game window outside the grid, and the moves of a
#     won two-player game; each press is released once echoed and the next comes SPACING_MS
#     later, so the game has gone idle in between (wake-from-idle latency); a press with no
#     echo within 1 s is counted as lost;
#   - the "two players" press until the grid is on screen, and the final key until the
#     process has ended (with its exit status);
#   - CPU use (% of one core) over CPU_S idle seconds in the menu, in a two-player game waiting
#     for a press and in the final key wait, in one run (the first that gets through all
#     three): ns on CPU summed over /proc/<pid>/task/*/schedstat, utime+stime ticks from
#     /proc/<pid>/stat, context switches per second (wake-ups), and Xvfb's CPU meanwhile;
#   - CPU per press, in that run: the game's CPU across PRESS_CPU ignored presses one every
#     PRESS_CPU_SPACING_MS (menu: a spot that starts nothing; game window: off the grid),
#     less the idle rate of the same state over the same time, divided by the presses;
#   - peak memory: VmHWM from /proc/<pid>/status in the final key wait (end of a whole game);
#   - a yardstick for the first two: a plain Xlib client (a window that blocks in XNextEvent
#     and echoes presses), timed the same way on the same server;
#   - a yardstick for the start-up: bench/bare_sdl.c, the same window through SDL2 with the
#     menu picture decoded by libjpeg-turbo straight into its surface, timed to the same pixel
#     once per run, interleaved with the game's runs (skipped, saying so, without
#     turbojpeg.h: Debian package libturbojpeg0-dev).
# It only measures: the exit status is 0 unless the setup fails (no Xvfb, no compiler, the
# game cannot be built). The fast parts live in bench/xprobe.c, compiled at run time with
# cc -lX11 -lXtst (Debian packages libx11-dev, libxtst-dev, xvfb). Takes about 65 s.
# Knobs (environment): RUNS=5 MENU_PRESSES=20 GAME_PRESSES=10 SPACING_MS=150 CPU_S=5
# PRESS_CPU=10 PRESS_CPU_SPACING_MS=500.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
RUNS="${RUNS:-5}"
MENU_PRESSES="${MENU_PRESSES:-20}"
GAME_PRESSES="${GAME_PRESSES:-10}"
SPACING_MS="${SPACING_MS:-150}"
CPU_S="${CPU_S:-5}"
PRESS_CPU="${PRESS_CPU:-10}"
PRESS_CPU_SPACING_MS="${PRESS_CPU_SPACING_MS:-500}"

fail() {
    echo "measure.sh: $*" >&2
    exit 1
}
say() { echo "measure.sh: $*" >&2; }

# --- the game binary -------------------------------------------------------------------------
if [[ $# -ge 1 ]]; then
    game="$1"
    [[ -x "$game" ]] || fail "not an executable file: $game"
else
    game="$repo/build-play/xsi0"
    if [[ ! -x "$game" ]]; then
        say "building $game"
        if ! cmake -S "$repo" -B "$repo/build-play" -DCMAKE_BUILD_TYPE=Release -DXSI0_TESTS=OFF >&2 ||
            ! cmake --build "$repo/build-play" -j2 --target xsi0 >&2; then
            fail "the build failed"
        fi
    fi
fi
game="$(realpath "$game")"
# Figures of an old binary mislead: say so when a source file is newer than it.
stale="$(find "$repo" \( -name 'build*' -o -name '.git' -o -name tests -o -name bench \) -prune -o \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.S.in' -o -name CMakeLists.txt \) \
    -newer "$game" -print 2>/dev/null | head -n 3 | tr '\n' ' ')"

for tool in Xvfb cc; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages xvfb, gcc)"
done
[[ -f /usr/include/X11/extensions/XTest.h ]] || fail "XTest.h is missing (package libxtst-dev)"
[[ -f "$repo/assets/background.jpg" ]] || fail "missing $repo/assets/background.jpg"

# --- scratch space, and cleaning up whatever happens ------------------------------------------
tmp="$(mktemp -d "${TMPDIR:-/tmp}/xsi0-measure.XXXXXX")"
xvfb_pid=""
probe_pid=""
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    set +e
    [[ -n "$probe_pid" ]] && kill "$probe_pid" 2>/dev/null && wait "$probe_pid" 2>/dev/null
    # The game dies with its probe (PR_SET_PDEATHSIG); this is for a probe killed hard.
    if [[ -s "$tmp/game.pid" ]]; then
        local gp
        gp="$(cat "$tmp/game.pid")"
        [[ "$(readlink "/proc/$gp/exe" 2>/dev/null)" == "$game" ]] && kill -9 "$gp" 2>/dev/null
    fi
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

cc -O2 -o "$tmp/xprobe" "$here/xprobe.c" -lX11 -lXtst || fail "cannot compile bench/xprobe.c"
bare=""
bare_note=""
if [[ ! -f /usr/include/turbojpeg.h ]]; then
    bare_note="skipped: no turbojpeg.h (package libturbojpeg0-dev)"
elif ! sdl_flags="$(pkg-config --cflags --libs sdl2 2>/dev/null)"; then
    bare_note="skipped: pkg-config knows no sdl2 (package libsdl2-dev)"
else
    # shellcheck disable=SC2086 # the flags are words
    if cc -O2 -o "$tmp/bare_sdl" "$here/bare_sdl.c" $sdl_flags -lturbojpeg; then
        bare="$tmp/bare_sdl"
    else
        bare_note="skipped: bench/bare_sdl.c did not compile"
    fi
fi
[[ -n "$bare_note" ]] && say "bare-SDL2 yardstick $bare_note"
mkdir "$tmp/work"
cp "$repo/assets/background.jpg" "$tmp/work/"

# --- a private X server -----------------------------------------------------------------------
# -br: a black root, so "not black" at the probe pixel means the game's picture is there.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp -noreset \
    3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 200; ++i)); do
    grep -q '^[0-9]' "$tmp/display" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(tail -n 3 "$tmp/xvfb.log")"
    sleep 0.05
done
grep -q '^[0-9]' "$tmp/display" || fail "Xvfb gave no display number within 10 s"
DISPLAY=":$(head -n 1 "$tmp/display")"
export DISPLAY
unset SDL_VIDEODRIVER

# --- machine facts ----------------------------------------------------------------------------
server="$("$tmp/xprobe" -i)" || fail "cannot talk to Xvfb on $DISPLAY"
release="${server##* }"
xorg_version="$(((release / 100000) % 100)).$(((release / 1000) % 100)).$((release % 1000))"
cpu_model="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
pkg() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo "?"; }

echo "X si 0 measurements  $(date '+%Y-%m-%d %H:%M:%S')"
echo "game     $game ($(stat -c %s "$game") bytes, built $(date -r "$game" '+%Y-%m-%d %H:%M:%S');" \
    "repository at $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "machine  nproc=$(nproc)  ${cpu_model:-unknown cpu}  kernel $(uname -r)," \
    "load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
echo "Xvfb     ${server% *} $xorg_version (VendorRelease $release), package xvfb $(pkg xvfb)," \
    "display $DISPLAY 1280x1024x24"
echo "SDL2     libsdl2-2.0-0 $(pkg libsdl2-2.0-0)"
[[ -n "$stale" ]] && echo "WARNING  sources newer than the game binary (${stale% }): rebuild it"
echo "runs     $RUNS sessions; $MENU_PRESSES menu + $GAME_PRESSES game-window presses + 5 moves" \
    "each, ${SPACING_MS} ms apart; CPU over ${CPU_S} s per state and over $PRESS_CPU presses" \
    "${PRESS_CPU_SPACING_MS} ms apart in one run"
echo

# --- the yardstick: a plain Xlib client on the same server ------------------------------------
say "yardstick client"
rc=0
"$tmp/xprobe" -b "$MENU_PRESSES" -s "$SPACING_MS" >"$tmp/base.txt" &
probe_pid=$!
wait "$probe_pid" || rc=$?
probe_pid=""
[[ "$rc" == 0 ]] || fail "the yardstick client failed (status $rc): $(tail -n 3 "$tmp/base.txt")"

# --- the sessions -----------------------------------------------------------------------------
# One start of the bare-SDL2 yardstick, timed by the probe; a failure is noted, not fatal.
bare_run() {
    [[ -n "$bare" ]] || return 0
    local rc=0
    "$tmp/xprobe" -y "$bare" "$tmp/work" >"$tmp/bare$1.txt" &
    probe_pid=$!
    wait "$probe_pid" || rc=$?
    probe_pid=""
    [[ "$rc" == 0 ]] || say "the bare-SDL2 yardstick failed in run $1: $(tail -n 1 "$tmp/bare$1.txt")"
    return 0
}

cpu_run=""   # the run that measured CPU: the first one that got through all three states
for ((r = 1; r <= RUNS; ++r)); do
    cpu=0
    [[ -z "$cpu_run" ]] && cpu="$CPU_S"
    say "run $r/$RUNS"
    # The bare-SDL2 yardstick before the game in odd runs and after it in even ones, so a
    # drift in the machine's load falls on both alike.
    if ((r % 2 == 1)); then bare_run "$r"; fi
    rm -f "$tmp/game.pid"
    rc=0
    "$tmp/xprobe" -n "$MENU_PRESSES" -g "$GAME_PRESSES" -s "$SPACING_MS" -c "$cpu" \
        -P "$PRESS_CPU" -S "$PRESS_CPU_SPACING_MS" \
        -x "$xvfb_pid" -p "$tmp/game.pid" -e "$tmp/run$r.err" "$game" "$tmp/work" \
        >"$tmp/run$r.txt" &
    probe_pid=$!
    wait "$probe_pid" || rc=$?
    probe_pid=""
    case "$rc" in
    0) ;;
    2) ;; # the game misbehaved; the "error" line says how, the figures so far stand
    *) fail "the probe failed with status $rc: $(tail -n 3 "$tmp/run$r.txt")" ;;
    esac
    if [[ -z "$cpu_run" ]] && grep -q '^cpu final ' "$tmp/run$r.txt"; then cpu_run="$r"; fi
    if ((r % 2 == 0)); then bare_run "$r"; fi
done

# --- figures ----------------------------------------------------------------------------------
# All values of one key (column 2) over the runs.
values() { cat "$tmp"/run*.txt | awk -v k="$1" '$1 == k { print $2 }'; }
# "median min max n" of numbers on stdin, 2 decimals.
stats() {
    sort -g | awk '{ a[NR] = $1 }
        END { if (NR == 0) { print "n/a n/a n/a 0"; exit }
              m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
              printf "%.2f %.2f %.2f %d\n", m, a[1], a[NR], NR }'
}
# The median over the runs of game start / bare start in the same run: a drift in the machine's
# load between runs falls on both starts of a pair alike.
paired_ratio() {
    local r g b
    for ((r = 1; r <= RUNS; ++r)); do
        g=$(awk '$1 == "startup_ms" { print $2 }' "$tmp/run$r.txt" 2>/dev/null)
        b=$(awk '$1 == "bare_startup_ms" { print $2 }' "$tmp/bare$r.txt" 2>/dev/null)
        [[ -n "$g" && -n "$b" ]] && awk -v g="$g" -v b="$b" 'BEGIN { if (b > 0) print g / b }'
    done | stats | awk '{ printf "%.2f", $1 }'
}
lost() { cat "$tmp"/run*.txt | awk -v p="$1" '$1 == "lost" && $2 == p' | wc -l; }
row() { printf '%-44s %10s %10s %10s  %-6s %4s  %s\n' "$@"; }

row "figure" "median" "min" "max" "unit" "n" "notes"
row "--------------------------------------------" "------" "------" "------" "------" "----" "-----"
read -r m lo hi n < <(values startup_ms | stats)
row "start -> menu picture on screen" "$m" "$lo" "$hi" ms "$n" \
    "runs: $(values startup_ms | awk '{ printf "%.1f ", $1 }')pixel $(cat "$tmp"/run*.txt |
        awk '$1 == "startup_ms" { print $3 }' | sort -u | tr '\n' ' ')"
game_startup="$m"
read -r m lo hi n < <(awk '$1 == "base_startup_ms" { print $2 }' "$tmp/base.txt" | stats)
row "  yardstick: plain Xlib window on screen" "$m" "$lo" "$hi" ms "$n" "one run"
if [[ -n "$bare" ]]; then
    read -r m lo hi n < <(cat "$tmp"/bare*.txt 2>/dev/null |
        awk '$1 == "bare_startup_ms" { print $2 }' | stats)
    row "  yardstick: bare SDL2 + turbojpeg picture" "$m" "$lo" "$hi" ms "$n" \
        "game/bare $(awk -v g="$game_startup" -v b="$m" \
            'BEGIN { if (b + 0 > 0 && g + 0 > 0) printf "%.2f", g / b; else print "n/a" }');\
 run by run (each game start over the bare start next to it, median) $(paired_ratio);\
 interleaved with the runs"
else
    row "  yardstick: bare SDL2 + turbojpeg picture" "n/a" "" "" "" "" "$bare_note"
fi
read -r m lo hi n < <(values menu_press_ms | stats)
row "menu press (ignored spot) -> echo" "$m" "$lo" "$hi" ms "$n" "lost: $(lost menu)"
read -r m lo hi n < <(awk '$1 == "base_press_ms" { print $2 }' "$tmp/base.txt" | stats)
row "  yardstick: plain Xlib client press -> echo" "$m" "$lo" "$hi" ms "$n" \
    "lost: $(awk '$1 == "lost"' "$tmp/base.txt" | wc -l); blocks in XNextEvent"
read -r m lo hi n < <(values select_ms | stats)
row "menu \"two players\" press -> echo" "$m" "$lo" "$hi" ms "$n" "lost: $(lost select)"
read -r m lo hi n < <(values switch_ms | stats)
row "menu \"two players\" press -> grid on screen" "$m" "$lo" "$hi" ms "$n" ""
read -r m lo hi n < <(values game_press_ms | stats)
row "game window press (off the grid) -> echo" "$m" "$lo" "$hi" ms "$n" "lost: $(lost game)"
read -r m lo hi n < <(values move_press_ms | stats)
row "game move press (free cell) -> echo" "$m" "$lo" "$hi" ms "$n" "lost: $(lost move)"
read -r m lo hi n < <(values exit_ms | stats)
row "final key -> process ended" "$m" "$lo" "$hi" ms "$n" \
    "exit status: $(cat "$tmp"/run*.txt | awk '$1 == "exit_ms" { print $3 }' | sort | uniq -c |
        awk '{ printf "%s x%s ", $2, $1 }')"
read -r m lo hi n < <(cat "$tmp"/run*.txt | awk '$1 == "mem" { print $2 / 1024 }' | stats)
row "peak memory VmHWM at the final key wait" "$m" "$lo" "$hi" MiB "$n" \
    "VmRSS $(cat "$tmp"/run*.txt | awk '$1 == "mem" { printf "%.1f ", $3 / 1024 }')MiB;\
 threads $(cat "$tmp"/run*.txt | awk '$1 == "mem" { print $4 }' | sort -u | tr '\n' ' ')"

echo
printf '%-44s %10s %10s %10s %10s %12s\n' "CPU over ${CPU_S} s idle (run ${cpu_run:-none})" \
    "game %" "(ticks) %" "wakeups/s" "Xvfb %" "ms/press"
printf '%-44s %10s %10s %10s %10s %12s\n' "--------------------------------------------" "------" \
    "------" "------" "------" "--------"
tck="$(getconf CLK_TCK)"
for state in menu game final; do
    case "$state" in
    menu) label="menu, waiting for a press" ;;
    game) label="two-player game, waiting for a press" ;;
    final) label="after the win, waiting for a key" ;;
    esac
    line="$(awk -v s="$state" '$1 == "cpu" && $2 == s' "$tmp/run${cpu_run:-1}.txt")"
    if [[ -z "$line" ]]; then
        printf '%-44s %10s\n' "$label" "n/a"
        continue
    fi
    press="$(awk -v s="$state" '$1 == "cpu_press" && $2 == s' "$tmp/run${cpu_run:-1}.txt")"
    # cpu <state> <wall_ns> <game_ns> <game_ticks> <game_switches> <xvfb_ns> <xvfb_ticks>
    # cpu_press <state> <wall_ns> <game_ns> <presses>
    awk -v l="$label" -v tck="$tck" -v press="$press" '{
        w = $3 / 1e9
        per = "n/a"
        if (split(press, p, " ") == 5 && p[5] > 0)
            per = sprintf("%.3f", (p[4] - $4 / $3 * p[3]) / p[5] / 1e6)
        printf "%-44s %10.3f %10.2f %10.1f %10.3f %12s\n", l, $4 / $3 * 100, $5 / tck / w * 100,
               $6 / w, ($7 < 0 ? 0 : $7 / $3 * 100), per }' <<<"$line"
done
echo "(% of one core; game % from schedstat ns over all threads, ticks % from utime+stime at" \
    "1/$tck s; wakeups = context switches; ms/press: CPU across $PRESS_CPU presses" \
    "${PRESS_CPU_SPACING_MS} ms apart less the idle rate, per press)"

echo
echo "load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the end (other work on the machine" \
    "shows as spread in the timings)"

# --- anything unexpected ----------------------------------------------------------------------
seen="$(for ((r = 1; r <= RUNS; ++r)); do
    if [[ -f "$tmp/run$r.txt" ]]; then
        awk -v r="$r" '$1 == "note" || $1 == "error" || $1 == "lost" { print "run " r ": " $0 }' \
            "$tmp/run$r.txt"
    fi
    if [[ -s "$tmp/run$r.err" ]]; then sed "s/^/run $r: game stderr: /" "$tmp/run$r.err"; fi
done | head -n 40)"
if [[ -n "$seen" ]]; then
    echo
    echo "seen during the runs:"
    echo "$seen"
fi
exit 0
