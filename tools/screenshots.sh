#!/usr/bin/env bash
# Takes the README's two screenshots from the real game under Xvfb: the menu, and a finished
# two-player game. Needs xvfb, xdotool and imagemagick; builds the game with ./play's build.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build-play/xsi0 ] || { cmake -S . -B build-play -DCMAKE_BUILD_TYPE=Release -DXSI0_TESTS=OFF >/dev/null &&
    cmake --build build-play -j "$(nproc)" --target xsi0 >/dev/null; }

# The game's layout, a name at a time, from the header that holds it.
. tools/layout.sh
width=$(layout latime_fereastra)
height=$(layout inaltime_fereastra)
left=$(layout grila_stinga)
top=$(layout grila_sus)
side=$(layout latura)

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $game $xvfb 2>/dev/null; rm -rf "$work"; true' EXIT
game=
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

cp assets/background.jpg "$work/"
(cd "$work" && exec "$OLDPWD/build-play/xsi0" >"$work/out") &
game=$!

# Waits (5 s at most) until the game has echoed `n` presses.
echoed() {
    for _ in $(seq 100); do
        [ "$(grep -c clicked "$work/out")" -ge "$1" ] && return 0
        sleep 0.05
    done
    echo "the game did not echo press $1" >&2
    exit 1
}
presses=0
press() {
    xdotool mousemove "$1" "$2" click 1
    echoed $((presses += 1))
}
# Sets mx and my to the middle of square $1 (1 to 9, row by row from the top left).
middle() {
    mx=$((left + side * (($1 - 1) % 3) + side / 2))
    my=$((top + side * (($1 - 1) / 3) + side / 2))
}
# Waits (5 s at most) until the screen shows colour $3 at ($1, $2).
shows() {
    for _ in $(seq 100); do
        [ "$(/usr/bin/convert x:root -crop "1x1+$1+$2" -depth 8 -format '%[hex:p{0,0}]' info: 2>/dev/null)" = "$3" ] &&
            return 0
        sleep 0.05
    done
    echo "the screen never showed $3 at $1,$2" >&2
    exit 1
}

until xwininfo -root -children | grep -q '"Windows BGI"'; do sleep 0.05; done
sleep 0.3 # the picture follows the window within milliseconds
/usr/bin/import -window root docs/menu.png
press 480 470 # two players
shows "$left" "$top" FFFFFF # the game window's grid
# X on 1, 5 and 9 against circles on 2 and 3: the falling diagonal.
for s in 1 2 5 3 9; do middle $s && press "$mx" "$my"; done
shows "$mx" "$my" FFFFFF # the last X, on square 9, crosses the centre of its cell
/usr/bin/import -window root docs/game.png
xdotool key q
wait $game
