# The include check of the layers (library_layers.cmake): every `#include "FOLDER/..."` in a
# layer's files must name the layer itself or one it uses, directly or through others.
#
# Script mode, for the test: cmake -DROOT=<tree> -DTABLE=<layers.cmake> -P check_layers.cmake
# fails with the list of wrong includes.
cmake_minimum_required(VERSION 3.25)

# The folders `folder` may include from: itself and everything it uses, transitively.
function(korax_layer_reach folder result)
  set(reach ${folder})
  set(pending ${KORAX_LAYER_USES_${folder}})
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND pending ${KORAX_LAYER_USES_${next}})
    endif()
  endwhile()
  set(${result} ${reach} PARENT_SCOPE)
endfunction()

# Every wrong include below `root`, as "file: includes FOLDER/...".
function(korax_layer_violations root table result)
  include(${table})
  set(found "")
  foreach(folder IN LISTS KORAX_LAYERS)
    korax_layer_reach(${folder} reach)
    list(JOIN reach ", " reach_text)
    file(GLOB_RECURSE files RELATIVE ${root} ${root}/${folder}/*.h ${root}/${folder}/*.cpp
         ${root}/${folder}/*.c)
    foreach(file IN LISTS files)
      file(STRINGS ${root}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_0-9]+/")
      foreach(line IN LISTS includes)
        string(REGEX MATCH "\"([a-z_0-9]+)/[^\"]*\"" target "${line}")
        set(used ${CMAKE_MATCH_1})
        if(IS_DIRECTORY ${root}/${used} AND NOT used IN_LIST reach)
          list(APPEND found "${file}: includes ${target}, but ${folder} reaches only ${reach_text}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# Fails with the list of wrong includes below `root`, if there is any.
function(korax_require_layers root table)
  korax_layer_violations(${root} ${table} violations)
  if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "Includes that reach above their layer (cmake/library_layers.cmake):\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  korax_require_layers(${ROOT} ${TABLE})
  message(STATUS "Every include stays within its layer")
endif()
