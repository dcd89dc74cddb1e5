# What the Debian cross toolchains here share; each toolchain file sets CMAKE_SYSTEM_PROCESSOR,
# XSI0_TRIPLET and XSI0_QEMU, then includes this.
#
# Debian's cross compilers (crossbuild-essential-ARCH) with the target's libraries installed
# beside the build machine's through multiarch (libsdl2-dev:ARCH and the like), so there is no
# sysroot: CMake finds the target's libraries under /usr/lib/TRIPLET by the compiler's library
# architecture, and headers common to both are shared.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${XSI0_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${XSI0_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${XSI0_TRIPLET})
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${XSI0_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# CTest (and test discovery) run the target's programs under qemu-user. The target's C library,
# loader and C++ runtime come from its multiarch packages (libc6:ARCH, libstdc++6:ARCH), like
# every other library: qemu's -L /usr/TRIPLET would mix the cross toolchain's loader with a newer
# multiarch C library, and such programs hang on their first thread or fork. With no session bus
# named, libdbus may autolaunch one (dbus-launch) for an emulated program, which outlives the test
# and can leave it waiting: the tests need none.
find_program(XSI0_QEMU_PROGRAM ${XSI0_QEMU})
if(XSI0_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${XSI0_QEMU_PROGRAM}
        -E DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent)
endif()
