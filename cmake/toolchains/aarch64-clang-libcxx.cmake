# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Cross build for AArch64 the way the device's platform builds: clang with
# libc++. The C library, start files and linker are those of Debian's GNU
# cross toolchain; libc++ is Debian's arm64 build, unpacked into
# build/arm64-libcxx by scripts/arm64-libcxx.
get_filename_component(CAM_ARM64_LIBCXX_ROOT ${CMAKE_CURRENT_LIST_DIR}/../../build/arm64-libcxx ABSOLUTE)
file(GLOB CAM_ARM64_LIBCXX_LIB_DIR LIST_DIRECTORIES true ${CAM_ARM64_LIBCXX_ROOT}/usr/lib/llvm-*/lib)
if(NOT EXISTS "${CAM_ARM64_LIBCXX_LIB_DIR}/libc++.so.1")
  message(FATAL_ERROR "No arm64 libc++ in ${CAM_ARM64_LIBCXX_ROOT}: run scripts/arm64-libcxx "
                      "(scripts/test aarch64-clang-libcxx runs it)")
endif()
get_filename_component(CAM_ARM64_LIBCXX_INCLUDE_DIR ${CAM_ARM64_LIBCXX_LIB_DIR}/../include/c++/v1 ABSOLUTE)

# The tests find libc++ through the loader's path, beside the cross C library.
set(CAM_AARCH64_EXTRA_RUNTIME_DIRS ${CAM_ARM64_LIBCXX_LIB_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)

# The arm64 headers, not the host's libc++ that clang would find beside itself.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${CAM_ARM64_LIBCXX_INCLUDE_DIR}")
# The compile flags reach the link line too, where -nostdinc++ has nothing to do.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-stdlib=libc++ -L${CAM_ARM64_LIBCXX_LIB_DIR} -Wl,-rpath-link,${CAM_ARM64_LIBCXX_LIB_DIR} -Qunused-arguments")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")
