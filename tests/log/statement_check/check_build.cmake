# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Builds one target of the statement checks and judges the outcome:
#   cmake -DBUILD_DIR=DIR -DTARGET=NAME -DEXPECT=success -P check_build.cmake
#   cmake -DBUILD_DIR=DIR -DTARGET=NAME -DEXPECT=failure -DREASON=REGEX -DFORMAT=REGEX -P check_build.cmake
# A failure passes only when the compiler's output matches both REASON (what
# the checker found wrong) and FORMAT (the format it names), so a case that
# breaks for any other cause fails the test.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)

if(EXPECT STREQUAL "success")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} must compile, but the build failed:\n${output}")
  endif()
  return()
endif()

if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} must not compile, but it did")
endif()
foreach(what REASON FORMAT)
  if(NOT output MATCHES "${${what}}")
    message(FATAL_ERROR "${TARGET} failed to compile, but its output does not match ${what} \"${${what}}\":\n${output}")
  endif()
endforeach()
message(STATUS "${TARGET} fails to compile as it should: ${CMAKE_MATCH_0}")
