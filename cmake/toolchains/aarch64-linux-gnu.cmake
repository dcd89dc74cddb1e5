# 64-bit ARM, Debian's arm64: crossbuild-essential-arm64, the target's libraries as PACKAGE:arm64,
# tests under qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(XSI0_TRIPLET aarch64-linux-gnu)
set(XSI0_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
