# korax_test(sim_device_tests ...)
