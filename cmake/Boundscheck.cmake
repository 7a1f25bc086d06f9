# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Locates libboundscheck: an installed copy when there is one (or the folder
# BOUNDSCHECK_ROOT names), otherwise the project's compatible library from
# platform/boundscheck. Either way the target is called `boundscheck` and is
# linked dynamically as libboundscheck.so.

find_path(BOUNDSCHECK_INCLUDE_DIR securec.h
          HINTS ${BOUNDSCHECK_ROOT}/include ${BOUNDSCHECK_ROOT})
find_library(BOUNDSCHECK_LIBRARY NAMES boundscheck
             HINTS ${BOUNDSCHECK_ROOT}/lib ${BOUNDSCHECK_ROOT})

if(BOUNDSCHECK_INCLUDE_DIR AND BOUNDSCHECK_LIBRARY)
  message(STATUS "libboundscheck: installed copy ${BOUNDSCHECK_LIBRARY}")
  set(CAM_OWN_BOUNDSCHECK OFF)
  add_library(boundscheck SHARED IMPORTED GLOBAL)
  set_target_properties(boundscheck PROPERTIES
    IMPORTED_LOCATION "${BOUNDSCHECK_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${BOUNDSCHECK_INCLUDE_DIR}")
else()
  message(STATUS "libboundscheck: building the project's compatible library")
  set(CAM_OWN_BOUNDSCHECK ON)
endif()
