# Checks that a korax.dll exports exactly the functions that include/korax.h declares, by their
# plain names (no _name@N decoration on 32-bit), and nothing else.
# With -DCALLER=<program.exe>, also checks that a program linked with the import library imports
# from korax.dll only those plain names: on 32-bit that is what the import library made from the
# .def must give callers compiled with the __stdcall declarations.
# Usage: cmake -DDLL=<korax.dll> -DHEADER=<korax.h> -DOBJDUMP=<objdump> [-DCALLER=<program.exe>]
#              -P check_dll_exports.cmake
cmake_minimum_required(VERSION 3.25)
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

if(CALLER)
  execute_process(COMMAND "${OBJDUMP}" -p "${CALLER}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -p failed on ${CALLER}")
  endif()
  # The import directory: "DLL Name: korax.dll", a heading line, then "\t<vma>\t <hint>  <name>" each.
  set(entry "\t[0-9a-f]+\t +[0-9]+ +[^\n]+")
  string(REGEX MATCH "DLL Name: korax.dll\n[^\n]*\n(${entry}\n)+" imports "${dump}")
  string(REGEX MATCHALL "${entry}" lines "${imports}")
  if(NOT lines)
    message(FATAL_ERROR "${CALLER} imports nothing from korax.dll\n${dump}")
  endif()
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "\t[0-9a-f]+\t +[0-9]+ +" "" name "${line}")
    string(STRIP "${name}" name)
    if(NOT name IN_LIST declared)
      message(FATAL_ERROR "${CALLER} imports ${name} from korax.dll, which korax.h does not declare")
    endif()
  endforeach()
  list(LENGTH lines count)
  message(STATUS "${CALLER} imports ${count} functions from korax.dll, each by its plain name")
endif()
