# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# camhost's and the test hosts' sources share header-only libraries (CLI11,
# nlohmann/json, GoogleTest, <regex>) whose code each source that uses them
# instantiates and optimises anew: most of their compile time. Compiled as one
# unit per target, that code is made once. The plug-in's own objects are never
# compiled so. scripts/lint reads each source's own compile command from a
# configuration with the option off.
option(CAM_UNITY_BUILD "Compile camhost's and each test host's sources as one unit per target" ON)

# cam_unity_build(target): the target's sources compile as one unit (one per
# language), when CAM_UNITY_BUILD is on.
function(cam_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${CAM_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 0)
endfunction()
