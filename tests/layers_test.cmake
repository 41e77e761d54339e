# The layer check: the tree passes, and a copy of it with includes that reach upwards (transport/
# from u2f/, api/ from transport/, the virtual device from the library's transport/) fails,
# naming each of them.
#
# cmake -DROOT=<tree> -DTABLE=<layers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${ROOT}/cmake/check_layers.cmake)

korax_require_layers(${ROOT} ${TABLE})

file(REMOVE_RECURSE ${WORK})
include(${TABLE})
foreach(folder IN LISTS KORAX_LAYERS)
  file(COPY ${ROOT}/${folder} DESTINATION ${WORK} FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp")
endforeach()
set(wrong
  "transport/open_device.cpp|u2f/catalogue.h"
  "api/text_copy.h|transport/backends.h"
  "sim/fpga.cpp|transport/register_transport.h")
foreach(entry IN LISTS wrong)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 file)
  list(GET entry 1 header)
  file(APPEND ${WORK}/${file} "#include \"${header}\"\n")
endforeach()
korax_layer_violations(${WORK} ${TABLE} violations)
list(LENGTH violations found)
list(LENGTH wrong planted)
if(NOT found EQUAL planted)
  message(FATAL_ERROR "The check found ${found} wrong includes of the ${planted} planted: ${violations}")
endif()
foreach(entry IN LISTS wrong)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 file)
  list(GET entry 1 header)
  if(NOT violations MATCHES "${file}: includes \"${header}\"")
    message(FATAL_ERROR "The check missed ${file} including ${header}: ${violations}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "The tree keeps its layers; the check names each of ${planted} planted wrong includes")
