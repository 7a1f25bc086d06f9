# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Script (cmake -P): splits the debug information off a built library into the
# build-id layout debuggers look up, and writes both files into a staging folder.
#   -DOBJCOPY= -DREADELF= -DLIBRARY=built file -DSTAGE=folder (gets lib/ and lib/debug/)
execute_process(COMMAND ${READELF} -n ${LIBRARY} OUTPUT_VARIABLE notes RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${LIBRARY}: no GNU build id")
endif()
set(debug_folder ${STAGE}/lib/debug/.build-id/${CMAKE_MATCH_1})
set(debug_file ${debug_folder}/${CMAKE_MATCH_2}.debug)
get_filename_component(name ${LIBRARY} NAME)

# Nothing of an earlier build stays behind.
file(REMOVE_RECURSE ${STAGE}/lib)
file(MAKE_DIRECTORY ${debug_folder})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${LIBRARY} ${debug_file} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: objcopy --only-keep-debug failed")
endif()
# The shipped file keeps every allocated section (the build-id note and the
# _hilog_ dictionary among them) and names its debug file by the link.
execute_process(COMMAND ${OBJCOPY} --strip-all --add-gnu-debuglink=${debug_file} ${LIBRARY} ${STAGE}/lib/${name}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: objcopy --strip-all failed")
endif()
file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
