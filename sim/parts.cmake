# FPGA configuration, ROM chips, PCI card ROM: target_sources(korax-sim PRIVATE ...)
