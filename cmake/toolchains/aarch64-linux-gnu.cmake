# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Cross build for the device's AArch64 with Debian's GNU cross toolchain.
# Binaries run under qemu-user, named explicitly: no binfmt registration is assumed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The loader comes from the cross C library; LD_LIBRARY_PATH makes it take
# that library's libc too, not the arm64 multiarch one a package may have
# brought (a loader and a libc of different builds hang at the first thread).
# A toolchain that includes this one may name further run-time folders in
# CAM_AARCH64_EXTRA_RUNTIME_DIRS.
set(CAM_AARCH64_RUNTIME_DIRS /usr/aarch64-linux-gnu/lib ${CAM_AARCH64_EXTRA_RUNTIME_DIRS})
list(JOIN CAM_AARCH64_RUNTIME_DIRS ":" CAM_AARCH64_LIBRARY_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=${CAM_AARCH64_LIBRARY_PATH})

# The cross C library lives in /usr/aarch64-linux-gnu; further libraries
# (libelf) come as Debian's arm64 multiarch packages under /usr/lib/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Debian ships GoogleTest prebuilt only for the build machine.
set(CAM_GTEST_FROM_SOURCE ON CACHE BOOL "" FORCE)
