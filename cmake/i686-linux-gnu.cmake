# Linux on i686 (32-bit x86) with Debian's cross compiler:
#   cmake -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
# An x86-64 Linux kernel runs 32-bit programs itself, so the "emulator" is
# the sysroot's dynamic loader, which takes the libraries from the sysroot.
# (qemu-i386 7.2 hangs or crashes in the child of a fork, which every test
# that starts the program does.)
set(EDGEFILTER_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/${EDGEFILTER_TRIPLE}/lib/ld-linux.so.2
    --library-path /usr/${EDGEFILTER_TRIPLE}/lib)
