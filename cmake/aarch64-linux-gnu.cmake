# Linux on aarch64 (ARM64, little-endian) with Debian's cross compiler, run under qemu-aarch64-static:
#   cmake -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(EDGEFILTER_TRIPLE aarch64-linux-gnu)
set(EDGEFILTER_QEMU_NAME qemu-aarch64-static)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
