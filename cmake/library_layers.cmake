# The library's folders are layers, built bottom up, each an object library of its own
# (korax_<folder>) that names the folders it uses:
#
#   common -> protocol -> platform -> api -> transport -> u2f, acquisition -> bringup -> rom
#
# and on top, outside the library, sim (the virtual device, which uses only platform and below)
# and tools. A folder's files may include from itself and from what it uses, directly or through
# those; check_layers.cmake fails the configure step and the build when one reaches anywhere
# else.
set_property(GLOBAL PROPERTY KORAX_LAYERS "")

# Records which folders `folder` uses, for the include check.
function(korax_layer_uses folder)
  set_property(GLOBAL APPEND PROPERTY KORAX_LAYERS ${folder})
  set_property(GLOBAL PROPERTY KORAX_LAYER_USES_${folder} ${ARGN})
endfunction()

# korax_layer(FOLDER [USES folder...] [SOURCES file...]): the folder's target. Without sources it
# is header-only (an interface library).
function(korax_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;SOURCES")
  set(target korax_${folder})
  if(arg_SOURCES)
    add_library(${target} OBJECT ${arg_SOURCES})
    target_compile_definitions(${target} PUBLIC KORAX_BUILDING_LIBRARY)
    set_property(GLOBAL APPEND PROPERTY KORAX_LIBRARY_OBJECTS ${target})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_features(${target} ${scope} cxx_std_20)
  foreach(used IN LISTS arg_USES)
    target_link_libraries(${target} ${scope} korax_${used})
  endforeach()
  korax_layer_uses(${folder} ${arg_USES})
endfunction()

# The object libraries that make up the library, bottom up.
function(korax_library_objects result)
  get_property(targets GLOBAL PROPERTY KORAX_LIBRARY_OBJECTS)
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

# Writes the table of uses into the build tree and checks the sources against it.
function(korax_check_layers)
  get_property(folders GLOBAL PROPERTY KORAX_LAYERS)
  set(table "set(KORAX_LAYERS ${folders})\n")
  foreach(folder IN LISTS folders)
    get_property(uses GLOBAL PROPERTY KORAX_LAYER_USES_${folder})
    string(APPEND table "set(KORAX_LAYER_USES_${folder} ${uses})\n")
  endforeach()
  set(table_file ${PROJECT_BINARY_DIR}/layers.cmake)
  file(CONFIGURE OUTPUT ${table_file} CONTENT "${table}")
  include(${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  korax_require_layers(${PROJECT_SOURCE_DIR} ${table_file})
  # And again at build time whenever a layer's file changes, so that an include added since the
  # configure step fails the build too.
  set(files "")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE folder_files ${PROJECT_SOURCE_DIR}/${folder}/*.h
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(APPEND files ${folder_files})
  endforeach()
  set(stamp ${PROJECT_BINARY_DIR}/layers.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DTABLE=${table_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${table_file} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that every include stays within its layer"
    VERBATIM)
  add_custom_target(korax_layer_check ALL DEPENDS ${stamp})
endfunction()
