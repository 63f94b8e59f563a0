# Shared part of the Linux cross toolchain files: Debian's cross compiler
# for EDGEFILTER_TRIPLE, its sysroot in /usr/<triple>, and qemu-user
# (EDGEFILTER_QEMU_NAME) to run what it builds: the tests, and the program
# they start. Included by the per-target files beside it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${EDGEFILTER_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${EDGEFILTER_TRIPLE}-g++)

# Libraries and headers come from the target's sysroot only; programs (the
# build tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${EDGEFILTER_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L makes qemu load the dynamic loader and libraries from the sysroot.
# The program alone builds without qemu; the tests then say that they need it.
if(EDGEFILTER_QEMU_NAME)
  find_program(EDGEFILTER_QEMU ${EDGEFILTER_QEMU_NAME})
  if(EDGEFILTER_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${EDGEFILTER_QEMU} -L /usr/${EDGEFILTER_TRIPLE})
  else()
    set(EDGEFILTER_EMULATOR_MISSING "${EDGEFILTER_QEMU_NAME} (qemu-user-static)")
  endif()
endif()
