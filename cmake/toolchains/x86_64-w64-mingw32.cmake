# 64-bit Windows: Debian's mingw-w64 with the POSIX thread model (g++-mingw-w64-x86-64-posix),
# whose libstdc++ has std::thread, as GCC 12's win32 model's has not. The libraries come from
# tools/target-libs.sh windows, which builds them from Debian's sources into the prefix it prints;
# that prefix is given as XSI0_TARGET_LIBS (a cache variable, or the environment's).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(XSI0_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${XSI0_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XSI0_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${XSI0_TRIPLET}-windres)

# The toolchain file is read again for each try_compile project, which sees only the variables
# named here.
if(NOT XSI0_TARGET_LIBS AND DEFINED ENV{XSI0_TARGET_LIBS})
    set(XSI0_TARGET_LIBS $ENV{XSI0_TARGET_LIBS})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES XSI0_TARGET_LIBS)

# Libraries, headers and packages from the built prefix and mingw-w64's own tree only, never the
# build machine's; programs (nasm, windres) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${XSI0_TARGET_LIBS} /usr/${XSI0_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${XSI0_TARGET_LIBS}/lib/pkgconfig)

# Programs link the C and C++ runtimes and winpthread statically, so that they need no DLL that
# Windows does not have. No link time in the header, where ld puts one by default: the same
# sources give the same program. (strip, which CPack runs on the packages' copy, writes a time
# again: SOURCE_DATE_EPOCH's, which ./package sets, else the time it runs.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT -Wl,--no-insert-timestamp)

# CTest (and test discovery) run the programs under Debian's wine64, each in the Wine prefix of
# the run it is part of (tools/wine.sh).
get_filename_component(XSI0_WINE_SH ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${XSI0_WINE_SH} /usr/lib/wine/wine64)
