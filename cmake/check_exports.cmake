# Checks that the shared library exports exactly the functions that include/korax.h declares.
# Usage: cmake -DLIBRARY=<libkorax.so> -DHEADER=<korax.h> -DNM=<nm> -P check_exports.cmake
file(READ "${HEADER}" header)
string(REGEX MATCHALL "\nKORAX_API[^;(]*[ *]([A-Za-z0-9_]+)\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *]([A-Za-z0-9_]+)\\($" "\\1" name "${declaration}")
  list(APPEND declared "${name}")
endforeach()
list(SORT declared)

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
