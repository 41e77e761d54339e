# korax.dll: the exports of include/korax.h by their plain names on both Windows targets, through a
# module-definition file made from the header (and checked against cmake/exports.map, the Linux
# list), and its import library.
include(${PROJECT_SOURCE_DIR}/cmake/exported_names.cmake)
set(korax_header ${PROJECT_SOURCE_DIR}/include/korax.h)
set(korax_map ${PROJECT_SOURCE_DIR}/cmake/exports.map)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${korax_header} ${korax_map})
korax_exported_names(${korax_header} korax_names korax_stdcall_names)
korax_check_export_map(${korax_map} "${korax_names}")

# 32-bit: the functions are __stdcall (see korax.h), so their symbols carry @bytes; the .def names
# them so, and --kill-at exports them without it. The linker's own import library would then lack
# the decorated symbols that callers compiled with korax.h refer to, so dlltool makes it from the
# same .def (-k: the decorated symbol imports the plain name).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(def_names ${korax_stdcall_names})
else()
  set(def_names ${korax_names})
endif()
list(JOIN def_names "\n  " def_lines)
set(korax_def ${PROJECT_BINARY_DIR}/korax.def)
file(CONFIGURE OUTPUT ${korax_def} CONTENT "LIBRARY korax.dll\nEXPORTS\n  ${def_lines}\n")

target_sources(korax PRIVATE ${korax_def})
set_target_properties(korax PROPERTIES PREFIX "" LINK_DEPENDS ${korax_def})
target_link_options(korax PRIVATE -Wl,--no-undefined)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(korax PRIVATE -Wl,--kill-at)
  add_custom_command(TARGET korax POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -k -d ${korax_def} -D korax.dll -l $<TARGET_LINKER_FILE:korax>
    COMMENT "Import library of korax.dll with the __stdcall symbols"
    VERBATIM)
endif()
