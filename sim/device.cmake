# Interface, FIFO and sequencer, Dravik, drivers, plug-in.
target_sources(korax-sim PRIVATE
  analog_inputs.cpp
  device_core.cpp
  dravik_firmware.cpp
  dravik_firmware_text.cpp
  driver_common.cpp
  faults.cpp
  fifo_sequencer.cpp
  interface_board.cpp
  pci_driver.cpp
  position_counter.cpp
  usb_driver.cpp
  virtual_device.cpp)

# The virtual device as a driver-endpoint plug-in (KORAX_DRIVER_PLUGIN=.../korax-sim-plugin.so);
# the Windows build loads no plug-ins.
if(NOT WIN32)
  add_library(korax-sim-plugin MODULE plugin.cpp)
  target_link_libraries(korax-sim-plugin PRIVATE korax-sim)
  set_target_properties(korax-sim-plugin PROPERTIES PREFIX "")
endif()
