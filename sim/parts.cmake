# FPGA configuration, ROM chips, PCI card ROM.
target_sources(korax-sim PRIVATE
  fpga.cpp
  logic_design.cpp
  rom_chip.cpp
  modelled_clock.cpp
  pci_card_rom.cpp)
