#!/usr/bin/env bash
# The browser's folder in Debian's headless Chromium, served on 127.0.0.1 by Python's http.server
# from a copy that also holds tests/web/ (a page that drives the game's page as a player would):
# what the folder holds and its gzipped size; the page's policy and that nothing it loads comes
# from elsewhere; a game played to its end, the echo lines in the console panel and the end
# message with status 0; the close control in the menu, during a game and after its outcome; a
# new game after the end; the whole game on a phone's screen, unscrolled; the menu black without
# the picture. Then, when firefox-esr is installed, a game to its end and the close control in
# Firefox too (tests/web/firefox.py). With a folder as second argument, screenshots are left there.
# Usage: tests/web_page.sh dist/xsi0-VERSION-web [SCREENSHOTS]
# Needs chromium and python3; firefox-esr is optional.
set -euo pipefail

[ $# -ge 1 ] && [ -f "$1/index.html" ] || {
    echo "usage: tests/web_page.sh dist/xsi0-VERSION-web [SCREENSHOTS]" >&2
    exit 2
}
folder=$(readlink -f "$1")
shots=${2:+$(mkdir -p "$2" && readlink -f "$2")}
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/xsi0-web-page.XXXXXX")
server=
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# What the folder holds, and what a browser downloads of it from a server that compresses.
for file in index.html page.js page.css icon.png xsi0.js xsi0.wasm background.jpg LICENSE.txt \
    NOTICE.txt licenses/SDL2.txt licenses/libjpeg-turbo.txt licenses/libpng.txt \
    licenses/zlib.txt licenses/Liberation-Mono.txt; do
    [ -s "$folder/$file" ] || fail "the folder has no $file"
done
size=$(tar -c -C "$(dirname "$folder")" "$(basename "$folder")" | gzip -9 | wc -c)
echo "the folder is $(((size + 999) / 1000)) KB gzipped"
[ "$size" -le 400000 ] || fail "the folder is over 400 KB gzipped"

# The page's own words: no script or style in it, nothing from another origin.
page=$folder/index.html
grep -q "http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self' 'wasm-unsafe-eval';" "$page" ||
    fail "index.html has not its policy"
grep -Eq '<script>|<script [^>]*>[^<]|<style| style=| on[a-z]+=' "$page" && fail "index.html has inline script or style"
grep -Eqi '(src|href)="(https?:)?//' "$page" "$folder/page.css" && fail "the page names another origin"

cp -r "$folder" "$work/site"
cp "$here/web/drive.html" "$here/web/drive.js" "$here/web/drive.css" "$work/site/"
cp -r "$work/site" "$work/site-bare"
rm "$work/site-bare/background.jpg"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "http.server did not start: $(cat "$work/server.log")" >&2; exit 1; }
base=http://127.0.0.1:$port

browser() {
    timeout 120 chromium --headless --disable-gpu --no-sandbox --disable-background-networking \
        --disable-component-update --disable-sync --no-first-run --mute-audio \
        --user-data-dir="$work/profile" --enable-logging=stderr --v=0 \
        --virtual-time-budget=30000 "$@" 2>>"$work/browser.log"
}

# Runs the steps (drive.js) with the page in a viewport of WxH, on the folder or on the one
# without the picture; prints what drive.js wrote. The browser's window is larger: without a
# screenshot to take, headless Chromium keeps some of it for a frame that is not there.
run() { # SITE WxH STEPS
    browser --window-size=1400,1400 --dump-dom "$base/$1/drive.html?size=$2&do=$3" |
        sed -n 's/.*<pre id="result">\(.*\)<\/pre>.*/\1/p' | sed 's/&quot;/"/g; s/&amp;/\&/g'
}

# expect NAME RESULT JS-CONDITION: the condition on the result r, in node.
expect() {
    node -e 'const r = JSON.parse(process.argv[1] || "{}");
             if (r.error) { console.error(r.error); process.exit(1); }
             process.exit(eval(process.argv[2]) ? 0 : 1)' "$2" "$3" ||
        fail "$1: not $3 in ${2:-no result}"
}

echo_lines='r.console.filter((l) => l.startsWith("The mouse was clicked at: x="))'
ended0='r.message === "Jocul s-a terminat. Codul de iesire: 0." &&
        r.console.at(-1) === "[programul s-a terminat cu codul de iesire 0]"'
# Two players; X on squares 1, 2 and 3, 0 on 4 and 5: X wins.
menu=click:480,470
game="$menu;click:350,125;click:350,275;click:500,125;click:500,275;click:650,125;wait:500"

result=$(run site 1280x1100 "$game;key;end")
expect "a game to its end" "$result" "$echo_lines.length === 6 && $ended0"
expect "the game at its size" "$result" 'r.canvas.width === 1000 && r.canvas.height === 1000 && !r.scrolls'
expect "presses where they were" "$result" \
    "$echo_lines.join() === 'The mouse was clicked at: x=480 y=470,The mouse was clicked at: x=350 y=125,The mouse was clicked at: x=350 y=275,The mouse was clicked at: x=500 y=125,The mouse was clicked at: x=500 y=275,The mouse was clicked at: x=650 y=125'"

for when in "in the menu|" "during a game|$menu;wait:300;" "after the outcome|$game;"; do
    result=$(run site 1280x1100 "${when#*|}close;end")
    expect "the close control ${when%%|*}" "$result" "$ended0"
done

result=$(run site 1280x1100 "close;end;newgame;$game;key;end")
expect "a new game" "$result" "$echo_lines.length === 6 && $ended0 && r.console.includes('[joc nou]')"

result=$(run site 400x700 "$menu;click:350,125")
expect "a phone's screen" "$result" \
    'r.canvas.width <= 400 - 40 && r.canvas.left >= 0 && r.canvas.top >= 0 &&
     r.canvas.top + r.canvas.height <= r.viewport[1] && !r.scrolls && r.message === ""'
# The scaled game's presses land on the game's pixels they were made on, give or take the game
# pixels one of the page's spans.
expect "presses on the scaled game" "$result" "$echo_lines.length === 2 &&
    $echo_lines.every((l, i) => { const [x, y] = l.match(/-?[0-9]+/g).map(Number);
        const [wx, wy] = [[480, 470], [350, 125]][i], near = Math.ceil(1000 / r.canvas.width);
        return Math.abs(x - wx) <= near && Math.abs(y - wy) <= near; })"

result=$(run site 1280x1100 "wait:500;pixel:100,100")
expect "the menu's picture" "$result" 'r.pixels[0] === null || r.pixels[0].some((c) => c > 16)'
result=$(run site-bare 1280x1100 "wait:500;pixel:100,100;close;end")
expect "the menu without its picture" "$result" "(r.pixels[0] === null || r.pixels[0].every((c) => c === 0)) && $ended0"

# Every request went to the page's own server, and the browser refused nothing.
grep -i "Content Security Policy\|Refused to" "$work/browser.log" && fail "the browser refused something"
grep -q '"GET /site/xsi0.wasm HTTP/1.1" 200' "$work/server.log" || fail "the program was not loaded"

if command -v firefox-esr >/dev/null; then
    firefox() { # WxH STEPS [SCREENSHOT]
        timeout 120 python3 "$here/web/firefox.py" "$base/site/drive.html?do=$2" "$1" ${3:+"$3"}
    }
    result=$(firefox 1280x1100 "$game;key;end" ${shots:+"$shots/firefox-end-1280x1100.png"})
    expect "a game to its end in Firefox" "$result" "$echo_lines.length === 6 && $ended0"
    expect "presses where they were in Firefox" "$result" \
        "$echo_lines[0] === 'The mouse was clicked at: x=480 y=470' && r.canvas.width === 1000"
    result=$(firefox 1280x1100 "$menu;wait:300;close;end")
    expect "the close control in Firefox" "$result" "$ended0"
    [ -z "$shots" ] || firefox 1280x1100 "$game" "$shots/firefox-game-1280x1100.png" >/dev/null
else
    echo "firefox-esr is not installed: the page is not tried in Firefox"
fi

if [ -n "$shots" ]; then
    shot() { # NAME SIZE STEPS
        browser --window-size="$2" --screenshot="$shots/$1.png" "$base/site/drive.html?do=$3" >/dev/null
    }
    shot menu-1280x1100 1280,1100 "wait:500"
    shot menu-400x700 400,700 "wait:500"
    shot game-1280x1100 1280,1100 "$game"
    shot game-400x700 400,700 "$game"
    shot end-1280x1100 1280,1100 "$game;key;end"
    shot end-400x700 400,700 "$game;key;end"
    echo "screenshots in $shots"
fi

[ "$failed" -eq 0 ] && echo "the browser's page works" || exit 1
