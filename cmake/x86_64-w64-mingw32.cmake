# Windows x64 with Debian's MinGW-w64 cross compiler, run under wine:
#   cmake -B build-mingw --toolchain cmake/x86_64-w64-mingw32.cmake
# The posix thread model, for std::thread in the tests; its runtime is
# linked statically with the rest (see the top CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine quiet, with a prefix of its own in the build directory rather than
# the user's ~/.wine.
find_program(EDGEFILTER_WINE wine REQUIRED)
set(EDGEFILTER_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${EDGEFILTER_WINEPREFIX}
    ${EDGEFILTER_WINE})
