# Tests of the virtual device at the driver boundary.
korax_test(sim_device_tests
  fpga_routing_test.cpp)
