# The browser: Debian's emscripten, through the toolchain file it ships, with the libraries of
# tools/target-libs.sh web, which builds them from Debian's sources into the prefix it prints;
# that prefix is given as XSI0_TARGET_LIBS (a cache variable, or the environment's). Emscripten's
# ports, which download their sources, are not used.

# The toolchain file is read again for each try_compile project, which sees only the variables
# named here.
if(NOT XSI0_TARGET_LIBS AND DEFINED ENV{XSI0_TARGET_LIBS})
    set(XSI0_TARGET_LIBS $ENV{XSI0_TARGET_LIBS})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES XSI0_TARGET_LIBS)

# emcc is Debian's wrapper in emscripten's own folder, beside its CMake files.
find_program(XSI0_EMCC emcc REQUIRED)
file(REAL_PATH ${XSI0_EMCC} XSI0_EMCC)
get_filename_component(XSI0_EMSCRIPTEN_ROOT ${XSI0_EMCC} DIRECTORY)

# CMake runs the checks it builds (try_run, a word size) in node. emcmake would name node with
# --experimental-wasm-threads, which node 20 refuses; node 18 on has a fetch() that emscripten's
# code takes for the browser's and then fails to load the .wasm file from a path.
find_program(XSI0_NODE NAMES nodejs node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${XSI0_NODE} --no-experimental-fetch)

include(${XSI0_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# Libraries, headers and packages from the built prefix before emscripten's sysroot, whose SDL2
# package stands for emscripten's port: SDL2 is the prefix's, or none.
list(PREPEND CMAKE_FIND_ROOT_PATH ${XSI0_TARGET_LIBS})
set(ENV{PKG_CONFIG_LIBDIR} ${XSI0_TARGET_LIBS}/lib/pkgconfig)
set(SDL2_DIR ${XSI0_TARGET_LIBS}/lib/cmake/SDL2)

# emcc's own SDL is SDL 1, its headers (under SDL 2's names) on every compile's include path and
# its JS in every link unless told otherwise: an SDL.h not found through SDL2's include/SDL2, as
# its CMake package names it, is then an error rather than SDL 1's.
set(CMAKE_C_FLAGS_INIT -sUSE_SDL=0)
set(CMAKE_CXX_FLAGS_INIT -sUSE_SDL=0)
set(CMAKE_EXE_LINKER_FLAGS_INIT -sUSE_SDL=0)
# A page's code is all downloaded before it starts: optimised builds are optimised for size. (A
# cache entry, as CMake would add its own -O3 after an _INIT value.)
foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELEASE "-Oz -DNDEBUG" CACHE STRING "Flags of Release builds")
endforeach()

# From -O2 on, emcc's JS optimizer needs Debian's acorn, in /usr/share/nodejs, where only
# Debian's own node looks unasked.
foreach(lang C CXX)
    set(CMAKE_${lang}_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
endforeach()
