#include "sim/pci_card_rom.h"

#include <utility>

#include "common/little_endian.h"

namespace korax::sim {

namespace {

// A type-0 header as the card's bridge presents it after the BIOS has assigned its resources.
std::array<std::uint8_t, 64> cardHeader() {
  std::array<std::uint8_t, 64> header{};
  const auto put16 = [&](std::size_t offset, std::uint16_t value) {
    storeLittleEndian16(header.data() + offset, value);
  };
  const auto put32 = [&](std::size_t offset, std::uint32_t value) {
    storeLittleEndian32(header.data() + offset, value);
  };
  put16(0x00, PciCardRom::kVendorId);
  put16(0x02, PciCardRom::kDeviceId);
  put16(0x04, 0x0003);      // command: I/O and memory space enabled
  put16(0x06, 0x0280);      // status: medium DEVSEL timing, fast back-to-back capable
  put32(0x08, 0x11800001);  // class 11 80 00 (data acquisition), revision 1
  put32(0x10, 0xFEBFF000);  // BAR0: the bridge's registers, memory
  put32(0x14, 0x0000E001);  // BAR1: the bridge's registers, I/O
  put32(0x18, 0x0000E401);  // BAR2: the card's registers, I/O
  put16(0x2C, PciCardRom::kVendorId);
  put16(0x2E, PciCardRom::kSubsystemId);
  header[0x3C] = 11;  // interrupt line
  header[0x3D] = 1;   // interrupt pin INTA#
  return header;
}

}  // namespace

PciCardRom::PciCardRom(RomChipKind kind, std::uint32_t serialNumber,
                       std::shared_ptr<platform::Clock> clock)
    : chip_(kind, kRomBytes, std::move(clock)), header_(cardHeader()) {
  auto& rom = chip_.contents();
  storeLittleEndian32(rom.data(), serialNumber);
}

void PciCardRom::writeRegister(int offset, std::uint16_t word) {
  if (offset == kAddressRegister) {
    address_ = word;
  } else if (offset == kDataRegister && (word & 0x8000) != 0) {
    // Bit 15 is the write strobe; without it the data register only holds the byte.
    chip_.write(address_, static_cast<std::uint8_t>(word));
  }
}

std::uint16_t PciCardRom::readRegister(int offset) {
  if (offset == kAddressRegister) return address_;
  if (offset == kDataRegister) return chip_.read(address_);
  return 0xFFFF;
}

}  // namespace korax::sim
