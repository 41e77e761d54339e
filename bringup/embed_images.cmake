# Turns the seven logic image files into a C++ source with the library's constant image arrays.
# Usage: cmake -DIMAGE_DIR=<directory> -DOUTPUT=<file.cpp> -P embed_images.cmake
# The images are taken byte for byte; their sizes are checked, their contents are not.
include(${CMAKE_CURRENT_LIST_DIR}/logic_image_list.cmake)

set(source "// Generated from the image files in ${IMAGE_DIR}; do not edit.\n")
string(APPEND source "#include \"bringup/logic_images.h\"\n\nnamespace korax {\n")
foreach(entry IN LISTS KORAX_LOGIC_IMAGES)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 size)
  korax_check_logic_image("${IMAGE_DIR}/${name}.bit" ${size})
  file(READ "${IMAGE_DIR}/${name}.bit" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND source "\nconst std::uint8_t ${name}[${size}] = {\n${bytes}};\n")
endforeach()
string(APPEND source "\n}  // namespace korax\n")

# Rewrite only on change, so that an unchanged image set does not recompile the library.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL source)
  file(WRITE "${OUTPUT}" "${source}")
endif()
