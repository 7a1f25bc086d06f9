# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Compile and link flags shared by every binary the project builds.

# Our own code builds warning-free; the flags apply to the plug-in, the
# stand-ins, the tools and the tests alike.
set(CAM_WARNING_FLAGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion)
# Sanitizer instrumentation misleads GCC's flow analysis into false
# maybe-uninitialized reports inside the standard library.
if(CAM_SANITIZER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND CAM_WARNING_FLAGS -Wno-maybe-uninitialized)
endif()

# Hardening of a platform library. _FORTIFY_SOURCE needs optimisation, so an
# unoptimised Debug build leaves it out instead of failing on glibc's warning.
set(CAM_HARDENING_COMPILE_FLAGS
    -fstack-protector-strong
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
# On AArch64, return addresses are signed (PAC) and indirect branches must
# land on a BTI instruction.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND CAM_HARDENING_COMPILE_FLAGS -mbranch-protection=standard)
endif()
set(CAM_HARDENING_LINK_FLAGS
    -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code)

function(cam_harden target)
  target_compile_options(${target} PRIVATE ${CAM_WARNING_FLAGS} ${CAM_HARDENING_COMPILE_FLAGS})
  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "OBJECT_LIBRARY" AND NOT kind STREQUAL "INTERFACE_LIBRARY")
    target_link_options(${target} PRIVATE ${CAM_HARDENING_LINK_FLAGS})
  endif()
endfunction()
