# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Script (cmake -P): writes a plug-in's log dictionary as BUILD-ID.json.
#   -DCAMHOST=command (a list: emulator, camhost) -DPLUGIN=file -DSTAGE=folder
execute_process(COMMAND ${CAMHOST} dict --json ${PLUGIN}
                OUTPUT_VARIABLE json RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "camhost dict --json ${PLUGIN} failed: ${errors}")
endif()
string(JSON build_id GET "${json}" buildId)
# One file, that of the plug-in just built.
file(REMOVE_RECURSE ${STAGE})
file(WRITE ${STAGE}/${build_id}.json "${json}")
