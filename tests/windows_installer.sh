#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix and an Xvfb display of its own: a silent
# install puts the game's files, its Start menu shortcut and its entry in Apps in place; the
# installed game, started from another folder, shows its own menu picture; a silent uninstall
# leaves no file, folder, shortcut or key behind.
# Usage: tests/windows_installer.sh dist/xsi0-VERSION-windows-x64-setup.exe
# Installs what it needs when missing: wine64, xvfb, x11-utils and imagemagick.
set -euo pipefail

[ $# -eq 1 ] && [ -f "$1" ] || {
    echo "usage: tests/windows_installer.sh SETUP.EXE" >&2
    exit 2
}
setup=$(readlink -f "$1")
version=$(basename "$setup" | sed -n 's/^xsi0-\(.*\)-windows-x64-setup\.exe$/\1/p')
[ -n "$version" ] || { echo "$setup is not named xsi0-VERSION-windows-x64-setup.exe" >&2; exit 2; }
source_dir=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
. "$source_dir/tools/deps.sh"
install_missing "${WINDOWS_INSTALLER_TEST_PACKAGES[@]}"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
work=$(mktemp -d "${TMPDIR:-/tmp}/xsi0-windows-installer.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# Wine offers to download Mono and Gecko into a fresh prefix otherwise, and its menu builder puts
# the shortcut the install makes in the desktop's menus, in the home folder, outside the prefix.
ours="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}$ours"
xvfb= game=
cleanup() {
    [ -z "$game" ] || kill "$game" 2>/dev/null || true
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Waits up to a minute for the command to succeed, Wine's first start of a prefix alone taking
# a good ten seconds on a loaded machine; gives up at once when the game it looks at has ended.
wait_for() {
    local end=$((SECONDS + 60))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        [ -z "$game" ] || kill -0 "$game" 2>/dev/null || return 1
        sleep 0.1
    done
}

# The first free display of :200 to :209; Xvfb's -displayfd would take any, which others may
# be counting on.
for n in $(seq 200 209); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    Xvfb :$n -screen 0 1280x1100x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    export DISPLAY=:$n
    if wait_for xdpyinfo >/dev/null 2>&1; then break; fi
    kill "$xvfb" 2>/dev/null || true
    xvfb=
done
[ -n "$xvfb" ] || { echo "no free display among :200 to :209" >&2; exit 1; }

program_files='C:\Program Files\X si 0'
folder=$WINEPREFIX/drive_c/Program\ Files/X\ si\ 0
shortcut=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/X\ si\ 0.lnk
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ro.xsi0.xsi0'
files=(xsi0.exe background.jpg README.txt LICENSE.txt NOTICE.txt licenses/SDL2.txt
    licenses/libjpeg-turbo.txt licenses/libpng.txt licenses/zlib.txt licenses/Liberation-Mono.txt
    uninstall.exe)

# A value of the key as `reg query` shows it: NAME TYPE DATA.
value() { "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n'; }

echo "installing silently into a fresh Wine prefix"
# One server for the install and the game, so that the prefix is started once.
mkdir "$WINEPREFIX"
"$wineserver" -p
# Wine's own notes on the prefix it makes go to a log, shown if something fails.
"$wine" "$setup" /S 2>>"$work/wine.log"
for file in "${files[@]}"; do
    [ -f "$folder/$file" ] || fail "the install has no $file"
done
# The game's files and the uninstaller only.
extra=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort |
    comm -13 <(printf '%s\n' "${files[@]}" | sort) -)
[ -z "$extra" ] || fail "the install has files it should not: $extra"
[ -f "$shortcut" ] || fail "no Start menu shortcut"
# Its working folder, as the link keeps it: a count of UTF-16 units, then the units (Wine counts
# a NUL after them as well, Windows does not). No other string of the link is the folder alone.
workdir=$(printf '%s' "$program_files" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n')
od -An -tx1 "$shortcut" | tr -d ' \n' | grep -Eq "(1700|1800)$workdir" ||
    fail "the shortcut does not start in $program_files"

for expected in "DisplayName REG_SZ X si 0" "DisplayVersion REG_SZ $version" \
    "DisplayIcon REG_SZ $program_files\\xsi0.exe,0" \
    "UninstallString REG_SZ \"$program_files\\uninstall.exe\"" \
    "QuietUninstallString REG_SZ \"$program_files\\uninstall.exe\" /S" "NoModify REG_DWORD 0x1"; do
    name=${expected%% *}
    got=$(value "$name" | sed 's/^ *//; s/    */ /g')
    [ "$got" = "$expected" ] || fail "$name: '$got', not '$expected'"
done
size=$(value EstimatedSize | awk '{ print $3 }')
[ -n "$size" ] && [ $((size)) -gt 0 ] || fail "EstimatedSize: '$size'"

echo "starting the installed game from another folder"
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && exec "$wine" "$program_files\\xsi0.exe") >"$work/game.log" 2>&1 &
game=$!
window() { xwininfo -name "Windows BGI" 2>/dev/null | awk '/Window id:/ { print $4 }'; }
has_window() { [ -n "$(window)" ]; }
# The menu is the picture scaled into the window from (0, 0) to (right, bottom), both included;
# the kit's scaling and ImageMagick's differ a little, a black window or another picture by far.
. "$source_dir/tools/layout.sh"
box="$(($(layout imagine_dreapta) + 1))x$(($(layout imagine_jos) + 1))"
convert "$source_dir/assets/background.jpg" -resize "$box!" "$work/expected.png"
shows_picture() {
    local id difference
    id=$(window)
    [ -n "$id" ] || return 1
    import -window "$id" -crop "$box+0+0" +repage "$work/menu.png" 2>/dev/null || return 1
    difference=$(compare -metric RMSE "$work/menu.png" "$work/expected.png" null: 2>&1 |
        sed -n 's/.*(\(.*\))/\1/p')
    awk -v d="$difference" 'BEGIN { exit !(d != "" && d < 0.05) }'
}
if ! wait_for has_window; then
    fail "the game opened no window: $(cat "$work/game.log")"
elif ! wait_for shows_picture; then
    if ! kill -0 "$game" 2>/dev/null; then
        fail "the game ended on its menu: $(cat "$work/game.log")"
    else
        keep=${TMPDIR:-/tmp}/xsi0-windows-menu.png
        cp "$work/menu.png" "$keep" 2>/dev/null || true
        fail "the menu does not show the game's picture (what it showed: $keep)"
    fi
fi
kill "$game" 2>/dev/null || true
wait "$game" 2>/dev/null || true
game=

echo "uninstalling silently"
# NSIS's uninstaller runs from a copy of itself in the temporary folder, which it starts and
# leaves; a server that is not kept waiting for more says when every process is done.
"$wineserver" -k
"$wineserver" -w
"$wine" "$program_files\\uninstall.exe" /S 2>>"$work/wine.log"
"$wineserver" -w
[ ! -e "$folder" ] || fail "left behind: $(cd "$folder" && find . | sed 1d | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start menu shortcut is left behind"
if "$wine" reg query "$key" >/dev/null 2>&1; then fail "the key $key is left behind"; fi

if [ $failures -ne 0 ]; then
    echo "Wine said:" >&2
    cat "$work/wine.log" >&2
    exit 1
fi
echo "the installer installs, starts and uninstalls cleanly"
