# Cross build for the console's ABI (Debian armhf: 32-bit ARM, hard float).
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZR_TRIPLET arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${ZR_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZR_TRIPLET}-g++)

# Debian ships no prefixed pkg-config: point the plain one at the armhf libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZR_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Libraries and headers from the armhf multiarch folders; programs from the host.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZR_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${ZR_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The package's architecture.
set(ZR_DEBIAN_ARCH armhf)

# Tests run under user-mode emulation, so only a build with tests needs it.
# The loader and the libraries come from the armhf multiarch packages, so no
# -L prefix: pointing it at the cross toolchain's own libc mixes two C
# libraries, and fork() then crashes.
find_program(ZR_QEMU_ARM qemu-arm)
if(ZR_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZR_QEMU_ARM})
endif()
