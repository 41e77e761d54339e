# Tests of the virtual device at the driver boundary.
korax_test(sim_device_tests
  dravik_test.cpp
  faults_test.cpp
  fifo_sequencer_test.cpp
  fpga_routing_test.cpp
  library_test.cpp
  pci_driver_test.cpp
  trace_format_test.cpp)
