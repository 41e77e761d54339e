// The PCI host card's ROM behind its two registers, and the card's PCI configuration header.
//
// Offset 8 is the address register; offset 10 the data register: a write with bit 15 set is one
// write cycle of its low byte at the latched address, a read is one read cycle there (the byte in
// the low 8 bits, the high bits 0). The ROM holds the card's serial number in bytes 0-3,
// little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "sim/rom_chip.h"

namespace korax::sim {

class PciCardRom {
 public:
  static constexpr int kAddressRegister = 8;
  static constexpr int kDataRegister = 10;
  static constexpr std::size_t kRomBytes = 32768;
  // Configuration header: a PLX PCI9050 target bridge, vendor 0x10B5 device 0x9050, class 0x118000
  // (data acquisition controller); subsystem vendor 0x10B5, subsystem 0x4B52 names the card.
  static constexpr std::uint16_t kVendorId = 0x10B5;
  static constexpr std::uint16_t kDeviceId = 0x9050;
  static constexpr std::uint16_t kSubsystemId = 0x4B52;

  PciCardRom(RomChipKind kind, std::uint32_t serialNumber, std::shared_ptr<platform::Clock> clock);

  // Offset 8: address register; offset 10: data register (write cycle: bit 15 set + byte).
  void writeRegister(int offset, std::uint16_t word);
  // Offset 10: a read cycle at the latched address (low 8 bits); offset 8: the latched address.
  std::uint16_t readRegister(int offset);
  RomChip& chip() { return chip_; }
  std::array<std::uint8_t, 64>& configurationHeader() { return header_; }

 private:
  RomChip chip_;
  std::uint16_t address_ = 0;
  std::array<std::uint8_t, 64> header_{};
};

}  // namespace korax::sim
