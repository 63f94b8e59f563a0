# Windows x64 with Debian's MinGW-w64 cross compiler, tested under wine:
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

# The tests run under wine: quiet, with a prefix of its own in the build
# directory rather than the user's ~/.wine, and a UTF-8 locale, in which
# wine maps Windows file names to the bytes of Linux ones (with none, as in
# a container, a name beyond ASCII cannot be opened). The program alone
# builds without wine; the tests then say that they need it.
find_program(EDGEFILTER_WINE wine)
if(EDGEFILTER_WINE)
  set(EDGEFILTER_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${EDGEFILTER_WINEPREFIX}
      LC_ALL=C.UTF-8 ${EDGEFILTER_WINE})
else()
  set(EDGEFILTER_EMULATOR_MISSING "wine (wine)")
endif()
