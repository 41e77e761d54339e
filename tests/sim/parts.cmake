# korax_test(sim_parts_tests ...)
