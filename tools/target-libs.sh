#!/usr/bin/env bash
# Builds the libraries the game and its tests link, for a target that is not a Debian
# architecture, from the build machine's own Debian source packages (apt-get source, which checks
# them against the archive's signed indexes): SDL2, libjpeg-turbo, libpng, zlib, and GoogleTest
# from the sources Debian's googletest package ships. Nothing else is fetched.
#
#   tools/target-libs.sh TARGET
#       TARGET: windows (x86_64-w64-mingw32, Debian's mingw-w64 with POSIX threads), or
#       web (wasm32-emscripten, Debian's emscripten, without threads).
#       Prints the prefix that holds the libraries, their headers, CMake and pkg-config files and
#       licence texts (share/licenses/LIBRARY/); the steps and where their log is go to
#       standard error.
#
# The prefix is kept in XSI0_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/xsi0) under a key of the
# sources' versions and of how they are built (options, toolchain), so it is made again when
# either changes and at once found otherwise. The downloaded sources are kept beside it.
set -euo pipefail

here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
src=$(cd "$here/.." && pwd)
. "$here/deps.sh"

# apt-get source needs the archive's source indexes, which Debian's images leave out: each of the
# machine's entries for Debian's archive that has no deb-src twin gets one, in a file of our own
# (the system's are left as they are), with the entry's options as they are (a Signed-By that
# differed between the two would stop apt). The entries are named by apt as FILE:N, a line of a
# one-line .list file or a stanza of a deb822 .sources one.
ensure_sources() {
    local format targets entries entry file n
    format='$(TARGET_OF)|$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(SOURCESENTRY)'
    targets=$(apt-get indextargets --format "$format")
    # The origin of each entry is known from its Release file, so the indexes must be there.
    if ! awk -F '|' '$2 != "" { found = 1 } END { exit !found }' <<<"$targets"; then
        apt_update >&2
        targets=$(apt-get indextargets --format "$format")
    fi
    entries=$(awk -F '|' '$1 == "deb-src" { has[$3 " " $4] = 1 }
             $1 == "deb" && $2 == "Debian" { entry[$3 " " $4] = $5 }
             END { for (r in entry) if (!(r in has)) print entry[r] }' <<<"$targets" | sort -u)
    [ -n "$entries" ] || return 0

    echo "adding the Debian archive's source indexes (/etc/apt/sources.list.d/xsi0-sources.*)" >&2
    for entry in $entries; do
        file=${entry%:*} n=${entry##*:}
        case $file in
        *.sources)
            # Stanza N (comments are no stanza), its types made deb-src.
            awk -v n="$n" '/^[ \t]*#/ { next }
                /^[ \t]*$/ { if (seen) { count++; seen = 0 }; next }
                { seen = 1; if (count == n - 1) print (/^Types:/ ? "Types: deb-src" : $0) }' "$file" |
                as_root sh -c 'f=/etc/apt/sources.list.d/xsi0-sources.sources
                    [ -s "$f" ] && echo >>"$f"; cat >>"$f"'
            ;;
        *)
            sed -n "${n}s/^[ \t]*deb\([ \t]\)/deb-src\1/p" "$file" |
                as_root tee -a /etc/apt/sources.list.d/xsi0-sources.list >/dev/null
            ;;
        esac
    done
    apt_update >&2
}

# The dpkg-sorted, newest first, of the versions given.
newest_first() {
    local sorted=() version i
    for version in "$@"; do
        i=0
        while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$version"; do
            i=$((i + 1))
        done
        sorted=("${sorted[@]:0:$i}" "$version" "${sorted[@]:$i}")
    done
    printf '%s\n' "${sorted[@]}"
}

# Whether apt-get source's output, in file $1, is the archive's own answer that the version
# asked for is not there: a 404 for its files (the security archive's pool may lack the sources
# of an update for a while), or indexes without it. Any other error (no network, a full disk, a
# file that does not match the signed index) is a failure, not an answer.
not_served() {
    local errors answers
    errors=$(grep '^E: ' "$1" | grep -v '^E: Failed to fetch some archives\.$') || return 1
    answers=$(grep -e '^E: Failed to fetch .*  404  ' -e "^E: Can not find version '" \
        -e '^E: Unable to find a source package for ' <<<"$errors")
    [ "$answers" = "$errors" ]
}

# Sets source_version to the newest version of source package $1 in the release's indexes that
# the archive serves, its files in $sources. A version once downloaded is used without asking
# again. One the archive answers it does not serve is not asked for again within a day, and the
# one before it is taken, said on stderr and added to the array older. Returns 2 when the
# archive serves no version; any other failure stops with apt's error (returns 1), and the next
# run tries again. Called in a condition, where set -e does not hold: each step is checked.
fetch_source() {
    local name=$1 version versions newest dsc missing fetched download=$sources/download
    local out=$sources/download.out
    source_version=
    versions=$(apt-cache showsrc --only-source "$name" | sed -n 's/^Version: //p') || return 1
    [ -n "$versions" ] || return 2
    versions=$(newest_first $versions)
    newest=${versions%%$'\n'*}
    for version in $versions; do
        dsc=$sources/${name}_${version#*:}.dsc
        missing=$sources/${name}_${version#*:}.not-served
        [ -f "$dsc" ] && { source_version=$version; break; }
        [ -f "$missing" ] && [ -z "$(find "$missing" -mtime +0)" ] && continue
        # Fetched aside and moved in whole, the .dsc last, so that a .dsc here means all its files
        # are. apt checks every file against the hashes of the signed Sources index; its messages
        # are read in English.
        rm -rf "$download" && mkdir -p "$download" || return 1
        fetched=0
        (cd "$download" && LC_ALL=C apt-get source --download-only -qq "$name=$version") \
            >"$out" 2>&1 || fetched=$?
        { echo "== $(date -u '+%F %T') apt-get source $name=$version" && cat "$out"; } >>"$log"
        if [ $fetched -eq 0 ]; then
            find "$download" -type f ! -name '*.dsc' -exec mv -t "$sources" {} + &&
                mv "$download/${dsc##*/}" "$dsc" || return 1
            source_version=$version
            break
        fi
        if ! not_served "$out"; then
            echo "apt-get source $name=$version failed (all its output in $log):" >&2
            grep '^E: ' "$out" >&2 || tail -n 5 "$out" >&2
            rm -rf "$download" "$out"
            return 1
        fi
        touch "$missing" || return 1
    done
    rm -rf "$download" "$out"
    [ -n "$source_version" ] || return 2
    [ "$source_version" != "$newest" ] || return 0
    older+=("$name $source_version, as the archive does not serve $newest, its indexes' newest")
    echo "building with ${older[-1]} (asked again after a day)" >&2
}

# Sourced (by its test), it stops here, with its functions defined.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

usage() {
    echo "usage: tools/target-libs.sh windows|web" >&2
    exit 2
}
[ $# -eq 1 ] || usage
target=$1
cache=${XSI0_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/xsi0}
jobs=$(nproc)

# Unpacks source package $1 at version $2 in the build folder, Debian's patches applied, and
# prints where. dpkg-source checks the tarballs against the .dsc.
unpack() {
    local dir=$work/$1
    dpkg-source -x "$sources/${1}_${2#*:}.dsc" "$dir" >>"$log" 2>&1
    echo "$dir"
}

# Configures, builds and installs a CMake project into the prefix. Ninja, whose try_compile
# projects are quicker to make than Makefiles (SDL2's configure makes hundreds). The build folder's
# random name is mapped away: SDL's assertions name their source files, and the game's packages
# are the same bytes whichever machine built the libraries.
cmake_install() {
    local from=$1 build=$work/build-$(basename "$1") map=-ffile-prefix-map=$work=.
    shift
    CFLAGS="${CFLAGS:+$CFLAGS }$map" CXXFLAGS="${CXXFLAGS:+$CXXFLAGS }$map" cmake -G Ninja -S "$from" -B "$build" "${cmake_target[@]}" -DXSI0_TARGET_LIBS="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >>"$log" 2>&1
    cmake --build "$build" -j "$jobs" >>"$log" 2>&1
    cmake --install "$build" >>"$log" 2>&1
}

# The licence texts of library $1 (files of its unpacked sources), in <prefix>/share/licenses/$1/,
# for the packages that carry the library inside the game.
install_licenses() {
    local dir=$prefix/share/licenses/$1
    shift
    mkdir -p "$dir"
    cp "$@" "$dir/"
}

# Each library, built as the target's options say. zlib's CMake build wants the DLL's resource
# file, which Debian's tarball leaves out; its own configure builds the static library alone.
build_zlib() {
    local dir
    dir=$(unpack zlib "${versions[zlib]}")
    (cd "$dir" && "${zlib_configure[@]}" ./configure --static --prefix="$prefix" &&
        make -j "$jobs" && make install) >>"$log" 2>&1
    install_licenses zlib "$dir/LICENSE"
}
build_libpng1.6() {
    local dir
    dir=$(unpack libpng1.6 "${versions[libpng1.6]}")
    cmake_install "$dir" "${png_options[@]}"
    install_licenses libpng "$dir/LICENSE"
}
build_libjpeg-turbo() {
    local dir
    dir=$(unpack libjpeg-turbo "${versions[libjpeg-turbo]}")
    cmake_install "$dir" "${jpeg_options[@]}"
    # Its LICENSE.md names the IJG's licence, which README.ijg holds.
    install_licenses libjpeg-turbo "$dir/LICENSE.md" "$dir/README.ijg"
}
build_libsdl2() {
    local dir
    dir=$(unpack libsdl2 "${versions[libsdl2]}")
    cmake_install "$dir" "${sdl2_options[@]}"
    install_licenses SDL2 "$dir/LICENSE.txt"
}
build_googletest() { cmake_install /usr/src/googletest "${gtest_options[@]}"; }

case $target in
windows)
    triplet=x86_64-w64-mingw32
    toolchain=$src/cmake/toolchains/$triplet.cmake
    # Debian's mingw-w64 for 64-bit Windows with POSIX threads (GCC 12's win32 threads have no
    # std::thread), nasm for libjpeg-turbo's SIMD, dpkg-dev to unpack the sources, and
    # googletest's own sources. Their versions are part of the key, with the C runtime's.
    tool_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev nasm cmake ninja-build make dpkg-dev
        googletest)
    cmake_target=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    zlib_configure=(env CHOST=$triplet CC=$triplet-gcc-posix AR=$triplet-ar RANLIB=$triplet-ranlib)
    # Static libraries only, so that the game is one .exe. libjpeg-turbo fails rather than leave
    # its SIMD out; gtest uses Windows' own threads rather than winpthread's.
    sdl2_options=(-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF)
    jpeg_options=(-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON)
    png_options=(-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF)
    gtest_options=(-DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON)
    ;;
web)
    toolchain=$src/cmake/toolchains/emscripten.cmake
    # Debian's emscripten (its clang, binaryen and node come with it), whose prebuilt system
    # libraries are all it is given: its ports, which download, are not used. The toolchain file
    # does what emcmake would, with node's flags mended; emconfigure for zlib's own configure.
    tool_packages=(emscripten nodejs cmake ninja-build make dpkg-dev googletest)
    cmake_target=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    zlib_configure=(env CFLAGS=-Oz emconfigure)
    # The programs the libraries' builds link (and configure's checks) go through emcc's JS
    # optimizer, which needs Debian's acorn: a node not Debian's does not look for it.
    export NODE_PATH=/usr/share/nodejs
    # Static libraries, as the browser loads no other. Threads would need SharedArrayBuffer,
    # which browsers give only to pages served with cross-origin isolation headers, so SDL2 and
    # gtest go without. SDL2's emscripten build has only the browser's backends, and only what
    # the kit uses of SDL, as every byte is downloaded before the game starts: video and events,
    # a window surface without OpenGL, and SDL's lean build (its one generic blitter for pixel
    # conversions), with the blits from palettes that BMP pictures need. No SIMD: libjpeg-turbo's
    # is x86 and Arm assembly, libpng's SSE2 and NEON, none of it wasm's.
    sdl2_options=(-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF
        -DSDL_AUDIO=OFF -DSDL_RENDER=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF
        -DSDL_POWER=OFF -DSDL_SENSOR=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_OPENGL=OFF
        -DSDL_OPENGLES=OFF -DSDL_OFFSCREEN=OFF -DSDL_DUMMYVIDEO=OFF
        "-DCMAKE_C_FLAGS=-sUSE_SDL=0 -DSDL_LEAN_AND_MEAN=1 -DSDL_HAVE_BLIT_0=1 -DSDL_HAVE_BLIT_1=1")
    jpeg_options=(-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF)
    png_options=(-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF)
    gtest_options=(-DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON)
    ;;
*) usage ;;
esac
libraries=(libsdl2 libjpeg-turbo libpng1.6 zlib)
# What is built side by side, a group's in order: libpng needs zlib.
groups=(libsdl2 "zlib libpng1.6" libjpeg-turbo googletest)

# The tools first, outside our locks: apt waits for dpkg's own lock.
install_missing "${tool_packages[@]}" >&2
# One run at a time, from here: a second one waits for the first one's sources and prefix, and
# says so once.
mkdir -p "$cache/sources"
exec 9>"$cache/$target.lock"
flock -n 9 || {
    echo "waiting for another run of tools/target-libs.sh $target to finish its libraries" >&2
    flock 9
}
# The sources and apt's source indexes are shared by the targets: one run fetches at a time.
exec 8>"$cache/sources.lock"
flock -n 8 || {
    echo "waiting for another run of tools/target-libs.sh to finish fetching its sources" >&2
    flock 8
}
ensure_sources
sources=$cache/sources
# What apt says when it fetches, added to the sources' log: a run that fetches nothing leaves it
# as it is.
log=$cache/sources.log
declare -A versions
older=()
for name in "${libraries[@]}"; do
    status=0
    fetch_source "$name" || status=$?
    if [ $status -eq 2 ]; then
        # Debian after 13 has SDL 2 as sdl2-compat, over SDL 3: no SDL 2 of its own to build.
        if [ "$name" = libsdl2 ] &&
            [ -n "$(apt-cache showsrc --only-source sdl2-compat 2>/dev/null)" ]; then
            echo "the Windows and browser builds need Debian 12 or 13: this release has no SDL 2" \
                "source package (its SDL 2 is sdl2-compat, over SDL 3)" >&2
        else
            echo "the archive serves no version of the source package $name (see $log)" >&2
        fi
    fi
    [ $status -eq 0 ] || exit 1
    versions[$name]=$source_version
done
exec 8>&-
# The libraries' log is that of the run that built the prefix last, written as it ends.
log=$cache/$target.log

# The key: the sources' versions, the tools', and how each library is built.
key=$(
    for name in "${libraries[@]}"; do echo "$name ${versions[$name]}"; done
    dpkg-query -W -f='${Package} ${Version}\n' "${tool_packages[@]}"
    # The toolchain by its contents (below), not by where this tree happens to be.
    declare -p cmake_target zlib_configure sdl2_options jpeg_options png_options gtest_options |
        sed "s|$src|<source>|g"
    declare -f cmake_install install_licenses build_zlib build_libpng1.6 build_libjpeg-turbo build_libsdl2 build_googletest
    cat "$toolchain"
)
prefix=$cache/$target-$(sha256sum <<<"$key" | cut -c 1-12)

# The key file, written last, says that the prefix is whole.
if [ ! -f "$prefix/key" ]; then
    rm -rf "$prefix"
    work=$(mktemp -d "${TMPDIR:-/tmp}/xsi0-$target-libs.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    # The groups side by side, each with its own log, a group's libraries one after the other.
    # Most of SDL2's time goes to its configure's hundreds of checks, one at a time.
    pids=()
    for group in "${groups[@]}"; do
        (
            trap '[ $? -eq 0 ] || echo "building $name failed: see '"$log"'" >&2' EXIT
            for name in $group; do
                echo "building $name ${versions[$name]:-$(dpkg-query -W -f='${Version}' googletest)} for $target" >&2
                start=$SECONDS
                log=$work/$name.log "build_$name"
                echo "$name built in $((SECONDS - start)) s" >>"$work/$name.log"
            done
        ) &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    for name in "${libraries[@]}" googletest; do
        [ ! -f "$work/$name.log" ] || { echo "== $name" && cat "$work/$name.log"; }
    done >"$log"
    echo "== $target's libraries built in ${SECONDS} s" >>"$log"
    [ $status -eq 0 ] || exit 1
    echo "$key" >"$prefix/key"
fi
# What is built from older sources than the indexes name, for ./package to say again beside
# what it made.
if [ ${#older[@]} -gt 0 ]; then
    printf '%s\n' "${older[@]}" >"$prefix/older-sources"
else
    rm -f "$prefix/older-sources"
fi
exec 9>&-
echo "$prefix"
