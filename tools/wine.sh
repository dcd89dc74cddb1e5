#!/usr/bin/env bash
# Runs a command with Wine set up for it: Debian's wine64 in a prefix made afresh for the run, in
# which Wine offers no downloads (no Mono, no Gecko), writes none of its debug messages and
# nothing outside the prefix (no menu entries), and one Wine server kept alive from the prefix's
# start to the command's end, so that the programs the command runs share the prefix's start-up
# instead of each making its own. Within such a run a command runs in it at once: CTest's
# emulator for the mingw-w64 toolchain is this script with wine64, so a test program runs in the
# prefix of the ctest run around it, or in one of its own when ctest runs bare.
#
#   tools/wine.sh COMMAND [ARG...]      e.g. tools/wine.sh ctest --test-dir build-cross-windows
#   tools/wine.sh --template DIR        makes DIR a new prefix to be copied, its server ended
#   tools/wine.sh --wine64              prints where wine64 is (Debian keeps it off the PATH)
#
# A new prefix takes Wine some seconds to make (it copies its whole Windows tree). With
# XSI0_WINE_TEMPLATE naming a prefix made by --template, the run's prefix is a copy of that one
# instead, beside it, its Windows tree as hard links (Wine only reads it): the end-to-end tests
# give each game a prefix of its own, as Wine's desktop belongs to the X display of a prefix's
# first program, and a test's X server is its own. XSI0_WINE_LOGPIXELS sets the prefix's
# desktop resolution in dots per inch (96 a step of scale), as Windows' display settings do.
set -euo pipefail

wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
usage() {
    echo "usage: tools/wine.sh COMMAND [ARG...] | --template DIR | --wine64" >&2
    exit 2
}
[ $# -ge 1 ] || usage
if [ "$1" = --wine64 ]; then
    echo "$wine64"
    exit 0
fi
if [ ! -x "$wine64" ]; then
    echo "tools/wine.sh: no $wine64: Debian's packages wine and wine64 are needed" >&2
    exit 1
fi
export WINEDEBUG=-all
# Nor does Wine's menu builder put the prefix's programs in the desktop's menus, in the home
# folder outside the prefix. Overrides the caller set are kept, ours added once (a run's own
# commands come back here).
ours="mscoree,mshtml=;winemenubuilder.exe=d"
case ";${WINEDLLOVERRIDES:-};" in
*";$ours;"*) ;;
*) export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}$ours" ;;
esac

# Debian's Wine keeps a server's socket in a folder of its own in the temporary folder, named in
# the prefix's file "wineserver", and leaves it there as the server ends: it goes once the server
# has ended.
remove_server_folder() {
    local name
    name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
    case $name in
    wine-*) [ "${name#*/}" = "$name" ] && rm -rf "${TMPDIR:-/tmp}/$name" ;;
    esac
}

# Makes the prefix $WINEPREFIX with Wine's first start, the server already running. Its messages
# (the folders it made, no 32-bit Wine) go to a log, shown if it fails. A program that crashes
# then shows no window of Wine's, and Wine's debugger writes what it saw, the backtrace with it,
# on the program's standard error rather than amid its output (in full: it starts with no PATH).
boot() {
    local debugger='C:\windows\system32\winedbg.exe --auto %ld %ld'
    if ! "$wine64" wineboot --init >"$WINEPREFIX/wineboot.log" 2>&1 ||
        ! "$wine64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 \
            /f >>"$WINEPREFIX/wineboot.log" 2>&1 ||
        ! "$wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
            /v Debugger /d "C:\\windows\\system32\\cmd.exe /c $debugger 1>&2" \
            /f >>"$WINEPREFIX/wineboot.log" 2>&1; then
        echo "tools/wine.sh: the Wine prefix $WINEPREFIX could not be made:" >&2
        cat "$WINEPREFIX/wineboot.log" >&2
        return 1
    fi
}

case $1 in
--template)
    [ $# -eq 2 ] || usage
    rm -rf "$2"
    mkdir -p "$2"
    export WINEPREFIX=$(cd "$2" && pwd)
    boot
    # The server ends by itself a little after Wine's own programs, and writes the registry into
    # the prefix as it goes.
    "$wineserver" -w
    remove_server_folder
    exit 0
    ;;
-*) usage ;;
esac

if [ -n "${XSI0_WINE_RUN:-}" ] && [ "${WINEPREFIX:-}" = "$XSI0_WINE_RUN" ] && [ -d "$WINEPREFIX" ]; then
    exec "$@"
fi

if [ -n "${XSI0_WINE_TEMPLATE:-}" ]; then
    prefix=$(mktemp -d "$XSI0_WINE_TEMPLATE.XXXXXX")
else
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/xsi0-wine.XXXXXX")
fi
export WINEPREFIX=$prefix XSI0_WINE_RUN=$prefix
# At the end the server, and the Wine programs still running (its own services, a test's
# leftovers), are ended, and the server is waited for before the prefix goes.
finish() {
    local status=$?
    local running
    running=$(jobs -pr)
    [ -z "$running" ] || kill $running 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    remove_server_folder
    rm -rf "$prefix"
    exit $status
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The copy, but for the file that names the template's server folder: this prefix's server is
# started next.
if [ -n "${XSI0_WINE_TEMPLATE:-}" ]; then
    cp -al "$XSI0_WINE_TEMPLATE/drive_c" "$prefix/"
    find "$XSI0_WINE_TEMPLATE" -mindepth 1 -maxdepth 1 ! -name drive_c ! -name wineserver \
        -exec cp -a {} "$prefix/" \;
fi
# The server, kept until killed, so that no program of the run waits for one to start or finds it
# ending; then a new prefix made, one program at a time, before the command's programs, which may
# start side by side.
"$wineserver" -p
[ -n "${XSI0_WINE_TEMPLATE:-}" ] || boot
if [ -n "${XSI0_WINE_LOGPIXELS:-}" ]; then
    "$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$XSI0_WINE_LOGPIXELS" /f >/dev/null
fi
# With a display, Wine's desktop (explorer.exe) first, waited for until it is up, as its X11
# driver names itself in the registry: a program's first window would wait for it only ten
# seconds, then fail, which a loaded machine can take.
if [ -n "${DISPLAY:-}" ]; then
    "$wine64" explorer.exe /desktop >/dev/null &
    desktop=$!
    video='HKLM\System\CurrentControlSet\Control\Video'
    until [[ $("$wine64" reg query "$video" /s 2>/dev/null) == *GraphicsDriver* ]]; do
        kill -0 "$desktop" 2>/dev/null || break
    done
fi
# The prefix is ready: said by the file XSI0_WINE_READY names, if any (a test's limits on the
# program count from here, not from Wine's start, which a loaded machine slows).
[ -z "${XSI0_WINE_READY:-}" ] || : >"$XSI0_WINE_READY"
# Waited for in the background, as bash runs a trap only once the command in the foreground has
# ended: a TERM (a test ending its game) then ends the run at once, and the prefix's programs
# and server with it, rather than at the KILL that follows, which leaves them running for good.
"$@" <&0 &
wait $!
