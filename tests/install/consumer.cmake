# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Script (cmake -P): builds the consumer host from a copy outside the source
# tree against the staging tree alone, and runs it on the installed plug-in.
#   -DSOURCE=tests/consumer -DWORK=scratch folder -DPREFIX=staging tree
#   -DEMULATOR=list -DCONFIGURE=list of -D settings of the compiler and flags
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK}/source)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G Ninja
          -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${CONFIGURE}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the consumer does not configure against ${PREFIX}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the consumer does not build against ${PREFIX}")
endif()
foreach(host consumer_host consumer_host_pkgconfig)
  execute_process(COMMAND ${EMULATOR} ${WORK}/build/${host} ${PREFIX}/lib/cam.KVO.t582kmwra.so RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${host} failed on the installed plug-in (status ${status})")
  endif()
endforeach()
