# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# GoogleTest: Debian's prebuilt one, or built here from the sources Debian
# ships, for a cross build or another C++ runtime than libstdc++.
option(CAM_GTEST_FROM_SOURCE "Build GoogleTest from /usr/src/googletest" OFF)
set(CAM_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")

if(CAM_GTEST_FROM_SOURCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${CAM_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its own build names the targets GTest::gtest_main and GTest::gmock already.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
