# Linux on s390x (IBM Z, big-endian) with Debian's cross compiler, run under qemu-s390x-static:
#   cmake -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(EDGEFILTER_TRIPLE s390x-linux-gnu)
set(EDGEFILTER_QEMU_NAME qemu-s390x-static)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
