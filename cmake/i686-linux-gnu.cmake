# Linux on i686 (32-bit x86) with Debian's cross compiler, run under qemu-i386-static:
#   cmake -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
set(EDGEFILTER_TRIPLE i686-linux-gnu)
set(EDGEFILTER_QEMU_NAME qemu-i386-static)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
