// The state one virtual device shares between its open driver handles.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "sim/device_options.h"
#include "sim/faults.h"
#include "sim/interface_board.h"
#include "sim/pci_card_rom.h"

namespace korax::sim {

class DravikFirmware;

// Who holds the device through the drivers' reserve operation.
class Reservation {
 public:
  // False (busy) while another handle or another client holds it.
  bool reserve(const void* handle);
  void release(const void* handle);
  bool anotherClient = false;

 private:
  const void* holder_ = nullptr;
};

struct DeviceCore {
  DeviceCore(const VirtualDeviceOptions& options, std::shared_ptr<platform::Clock> clock);
  ~DeviceCore();

  // Register access of the PCI card's ports 0 (command), 4 (data), 8 and 10 (card ROM).
  void portWrite(int offset, const std::uint16_t* words, std::size_t count);
  void portRead(int offset, std::uint16_t* words, std::size_t count);
  // Transfer time of `words` register accesses on the PCI bus.
  void chargeWords(std::size_t words);

  VirtualDeviceOptions options;
  std::shared_ptr<platform::Clock> clock;
  std::mutex mutex;  // one driver operation at a time
  Faults faults;
  Reservation reservation;
  InterfaceBoard board;
  std::unique_ptr<PciCardRom> pciRom;        // the PCI card only
  std::unique_ptr<DravikFirmware> firmware;  // the Dravik only
};

}  // namespace korax::sim
