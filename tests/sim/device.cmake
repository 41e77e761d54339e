# Tests of the virtual device at the driver boundary.
korax_test(sim_device_tests
  acceptance_limits_test.cpp
  dravik_test.cpp
  faults_test.cpp
  fifo_sequencer_test.cpp
  fpga_routing_test.cpp
  library_test.cpp
  pci_driver_test.cpp
  readme_table_test.cpp
  rom_programmer_test.cpp
  trace_format_test.cpp)
# The README's table of the requests each firmware version answers is checked against the code.
target_compile_definitions(sim_device_tests PRIVATE KORAX_SIM_README="${PROJECT_SOURCE_DIR}/sim/README.md")
# The plug-in is hosted-only.
if(NOT WIN32)
  target_sources(sim_device_tests PRIVATE plugin_test.cpp)
  add_dependencies(sim_device_tests korax-sim-plugin)
  target_compile_definitions(sim_device_tests
                             PRIVATE KORAX_SIM_PLUGIN_PATH="$<TARGET_FILE:korax-sim-plugin>")
endif()
