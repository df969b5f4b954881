# Cross build for 64-bit ARM Linux with Debian's cross toolchain
# (crossbuild-essential-arm64) against the arm64 multiarch -dev packages:
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# scripts/cross-arm64.sh installs both and builds with this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian's multiarch layout: the arm64 libraries and their pkg-config files
# live under /usr/lib/aarch64-linux-gnu beside the native ones, the headers
# are shared in /usr/include. Programs the build runs (CMake, the shell) are
# the build machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The build runs the arm64 bundle writer, and ctest the arm64 tests, under
# qemu's user-mode emulation. Its root is the multiarch one (/lib/ld-linux-
# aarch64.so.1 with /usr/lib/aarch64-linux-gnu), not the cross toolchain's
# /usr/aarch64-linux-gnu: the libraries' -dev packages bring the arm64 C
# library of the machine's own Debian release, which the programs then load
# from the multiarch folders, and glibc's dynamic loader must come from the
# same build as its C library (the cross toolchain's older loader with the
# newer C library loops for ever in pthread_create once a thread has ended).
find_program(ZRV_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZRV_QEMU_AARCH64} -L /)
