# Writes a C++ header with the names of the exported functions of korax.h that take a device
# record, for the test that holds its table of device functions against them.
# Usage: cmake -DHEADER=<korax.h> -DOUTPUT=<record_functions.h> -P record_functions.cmake
include(${CMAKE_CURRENT_LIST_DIR}/exported_names.cmake)
korax_record_function_names("${HEADER}" names)
list(JOIN names "\",\n    \"" lines)
file(WRITE "${OUTPUT}" "// Made by cmake/record_functions.cmake from include/korax.h: the exported functions that
// take a device record.
#pragma once

namespace korax::testing {

inline constexpr const char* kRecordFunctions[] = {
    \"${lines}\",
};

}  // namespace korax::testing
")
