# Checks that a korax.dll exports exactly the functions that include/korax.h declares, by their
# plain names (no _name@N decoration on 32-bit), and nothing else.
# Usage: cmake -DDLL=<korax.dll> -DHEADER=<korax.h> -DOBJDUMP=<objdump> -P check_dll_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/exported_names.cmake)
korax_exported_names("${HEADER}" declared)

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${DLL}")
endif()
# The export table's name list: "[Ordinal/Name Pointer] Table" and one "\t[   n] name" line each.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[[ 0-9]+\\] [^\n]+\n)*" table "${dump}")
# (Brackets would upset a CMake list, so the numbers go before the table is split into lines.)
string(REPLACE "[Ordinal/Name Pointer] Table\n" "" table "${table}")
string(REGEX REPLACE "\t\\[[ 0-9]+\\] " "" table "${table}")
string(STRIP "${table}" table)
string(REPLACE "\n" ";" exported "${table}")
list(SORT exported)

if(NOT declared STREQUAL exported)
  message(FATAL_ERROR "${DLL} exports differ from the header\n  declared: ${declared}\n  exported: ${exported}")
endif()
list(LENGTH declared count)
message(STATUS "${DLL} exports exactly the ${count} functions of korax.h, undecorated")
