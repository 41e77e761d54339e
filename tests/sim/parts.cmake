# Tests of the device's parts: FPGA configuration, ROM chips, PCI card ROM.
korax_test(sim_parts_tests fpga_test.cpp rom_chip_test.cpp pci_card_rom_test.cpp modelled_clock_test.cpp)
