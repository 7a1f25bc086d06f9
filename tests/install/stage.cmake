# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Script (cmake -P): installs the build into an empty staging tree, as a user does.
#   -DBUILD=build folder -DPREFIX=staging tree
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed")
endif()
