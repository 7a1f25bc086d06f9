# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# The layers of the plug-in as targets, each with an include folder of its own.

# cam_layer_headers(target [USES layer...] HEADERS header...)
# Declares the INTERFACE target `target` for the given headers (paths relative
# to the project). Its include folder in the build tree holds links to those
# headers and to the headers of the layers it uses, at the same relative paths,
# so `#include "module/otp_image.h"` and a header's own "../module/otp_image.h"
# both work, and a target reaches only the headers of the layers it links.
# The folders are filled by cam_stage_layer_headers() once every layer is known.
function(cam_layer_headers target)
  cmake_parse_arguments(ARG "" "" "USES;HEADERS" ${ARGN})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/layers/${target}>)
  set_property(GLOBAL APPEND PROPERTY CAM_LAYERS ${target})
  set_property(GLOBAL PROPERTY CAM_LAYER_HEADERS_${target} ${ARG_HEADERS})
  set_property(GLOBAL PROPERTY CAM_LAYER_USES_${target} ${ARG_USES})
endfunction()

# cam_layer_header_closure(layer var): the headers of a layer and of every
# layer it uses, transitively.
function(cam_layer_header_closure layer var)
  get_property(headers GLOBAL PROPERTY CAM_LAYER_HEADERS_${layer})
  get_property(uses GLOBAL PROPERTY CAM_LAYER_USES_${layer})
  foreach(used IN LISTS uses)
    cam_layer_header_closure(${used} more)
    list(APPEND headers ${more})
  endforeach()
  list(REMOVE_DUPLICATES headers)
  set(${var} ${headers} PARENT_SCOPE)
endfunction()

# Fills each layer's include folder with its links, anew at every configure.
function(cam_stage_layer_headers)
  get_property(layers GLOBAL PROPERTY CAM_LAYERS)
  foreach(layer IN LISTS layers)
    set(root ${PROJECT_BINARY_DIR}/layers/${layer})
    file(REMOVE_RECURSE ${root})
    cam_layer_header_closure(${layer} headers)
    foreach(header IN LISTS headers)
      get_filename_component(folder ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

# cam_plugin_layer(target): compile flags of every object the plug-in is made
# of, wherever else the object is linked.
function(cam_plugin_layer target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Unique symbols would pin the library in memory and defeat dlclose.
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  # clang describes a class only where it expects its vtable or its library to
  # be; the ABI description needs every type that crosses the boundary in full
  # (the interfaces, std::shared_ptr).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -fstandalone-debug)
  endif()
  cam_harden(${target})
endfunction()
