# Checks that the shared library exports exactly the functions that include/korax.h declares.
# Usage: cmake -DLIBRARY=<libkorax.so> -DHEADER=<korax.h> -DNM=<nm> -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/exported_names.cmake)
korax_exported_names("${HEADER}" declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    # The linker's own version node is not ours.
    if(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
      list(APPEND exported "${name}")
    endif()
  endif()
endforeach()
list(SORT exported)

if(NOT declared STREQUAL exported)
  message(FATAL_ERROR "exports differ from the header\n  declared: ${declared}\n  exported: ${exported}")
endif()
list(LENGTH declared count)
message(STATUS "libkorax exports exactly the ${count} functions of korax.h")
