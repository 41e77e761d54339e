# Interface, FIFO and sequencer, Dravik, drivers, plug-in: target_sources(korax-sim PRIVATE ...)
