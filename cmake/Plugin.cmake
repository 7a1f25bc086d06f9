# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# The plug-in cam.KVO.t582kmwra.so and the object files it is made of.

# The order matters: the loader runs the static initialisers in link order,
# and the imaging parameters must exist before the sensor specification.
set(CAM_PLUGIN_SOURCES
  module/t582kmwra_param.cpp
  module/t582kmwra_spec.cpp
  sensor/SensorSpecificationBase.cpp
  sensor/SensorSpecification.cpp
  imaging/ImagingParameterBase.cpp
  log/log_dictionary.cpp
  log/LogChannel.cpp
  log/hal_log_level.cpp
  log/cam_log_print_file.cpp)

# Compiled once; the plug-in links these objects, and so do the tests that
# derive their own modules from the shared sensor layer.
add_library(cam_plugin_objects OBJECT ${CAM_PLUGIN_SOURCES})
target_include_directories(cam_plugin_objects PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(cam_plugin_objects PUBLIC boundscheck)
set_target_properties(cam_plugin_objects PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Unique symbols would pin the library in memory and defeat dlclose.
  target_compile_options(cam_plugin_objects PRIVATE -fno-gnu-unique)
endif()
cam_harden(cam_plugin_objects)
# Debug info names sources relative to the project, so the file (and its ABI
# description) does not depend on the folder it was built in.
target_compile_options(cam_plugin_objects PRIVATE "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.")
# clang describes a class only where it expects its vtable or its library to
# be; the ABI description needs every type that crosses the boundary in full
# (the interfaces, std::shared_ptr).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(cam_plugin_objects PRIVATE -fstandalone-debug)
endif()

set(CAM_PLUGIN_MAP ${PROJECT_SOURCE_DIR}/export/cam.KVO.t582kmwra.map)
set(CAM_PLUGIN_LD ${PROJECT_SOURCE_DIR}/export/hilog_section.ld)

# cam_link_log_dictionary(target): a binary made of the plug-in's objects needs
# the 16-byte build id and the log dictionary placed right after it.
function(cam_link_log_dictionary target)
  target_link_options(${target} PRIVATE "-Wl,--build-id=md5" "-Wl,-T,${CAM_PLUGIN_LD}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CAM_PLUGIN_LD}")
endfunction()

add_library(cam_plugin SHARED $<TARGET_OBJECTS:cam_plugin_objects>)
set_target_properties(cam_plugin PROPERTIES
  OUTPUT_NAME "cam.KVO.t582kmwra"
  PREFIX ""
  SUFFIX ".so"
  NO_SONAME OFF
  LINK_DEPENDS "${CAM_PLUGIN_MAP}")
# The SONAME is the file name itself, without a version.
target_link_options(cam_plugin PRIVATE
  "-Wl,-soname,cam.KVO.t582kmwra.so"
  "-Wl,--version-script=${CAM_PLUGIN_MAP}"
  "-Wl,--as-needed")
# Every symbol resolves at link time, except in clang's sanitizer builds: there
# the sanitizer runtime lives in the executable that loads the library.
if(NOT (CAM_SANITIZER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  target_link_options(cam_plugin PRIVATE "-Wl,--no-undefined")
endif()
cam_link_log_dictionary(cam_plugin)
target_link_libraries(cam_plugin PRIVATE boundscheck hilog ffrt)
cam_harden(cam_plugin)
