# korax.exe: the Windows forms of the host seams; no plot (cairo is POSIX-only) and no plug-in.
target_sources(korax-cli PRIVATE host_system_win32.cpp trace_plot_win32.cpp
                                 driver_choice_win32.cpp doctor_environment_win32.cpp)

# CLI11 is header-only and installed in the host's /usr/include, which the cross compiler must not
# search as a whole (the host's C library headers are there too): a copy of just its CLI/ directory
# in the build tree goes on the tool's include path.
set(KORAX_CLI11_INCLUDE_DIR /usr/include CACHE PATH "Directory that holds CLI11's CLI/CLI.hpp")
if(NOT EXISTS ${KORAX_CLI11_INCLUDE_DIR}/CLI/CLI.hpp)
  message(FATAL_ERROR "CLI11 not found: no CLI/CLI.hpp in ${KORAX_CLI11_INCLUDE_DIR} (Debian "
                      "package libcli11-dev, which tools/install-deps.sh installs; or set "
                      "KORAX_CLI11_INCLUDE_DIR)")
endif()
set(cli11_copy ${CMAKE_CURRENT_BINARY_DIR}/cli11)
file(REMOVE_RECURSE ${cli11_copy})
file(COPY ${KORAX_CLI11_INCLUDE_DIR}/CLI DESTINATION ${cli11_copy})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORAX_CLI11_INCLUDE_DIR}/CLI/CLI.hpp)
target_include_directories(korax-cli SYSTEM PRIVATE ${cli11_copy})
