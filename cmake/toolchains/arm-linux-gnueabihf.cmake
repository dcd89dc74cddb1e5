# 32-bit ARM with hardware floating point, Debian's armhf: crossbuild-essential-armhf, the
# target's libraries as PACKAGE:armhf, tests under qemu-arm (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(XSI0_TRIPLET arm-linux-gnueabihf)
set(XSI0_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
