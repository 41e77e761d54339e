// The PCI card's own ROM (32 KiB, eight 4 KiB sectors) behind the card's address and data
// registers, and the card's serial number in its first four bytes.
#pragma once

#include <cstdint>

#include "api/device_record.h"
#include "rom/jedec.h"

namespace korax {

inline constexpr int32_t kPciRomBytes = 0x8000;
inline constexpr int32_t kPciRomSectorBytes = 0x1000;
inline constexpr int32_t kPciRomAddressOffset = 8;  // from the command port
inline constexpr int32_t kPciRomDataOffset = 10;
inline constexpr uint16_t kPciRomSectorChip = jedec::kSectorEraseChip;  // else page writes
inline constexpr uint32_t kPciRomWaitMilliseconds = 100;

// The command kinds of jedec::commandByte.
enum class PciRomCommand : int32_t { kProgram = 0, kIdentifyOn = 1, kIdentifyOff = 2, kErase = 3 };

// The JEDEC sequence AA, 55, command; identification on and off wait 10 us after it.
int32_t pciRomCommand(DeviceRecord* record, PciRomCommand kind);
// Manufacturer byte high, device byte low.
int32_t identifyPciRom(DeviceRecord* record, uint16_t* value);
// Toggle-bit polling at `address` until bit 6 reads the same twice; 33 after 100 ms.
int32_t waitPciRomReady(DeviceRecord* record, int32_t address);

// 4096 bytes from any `address`, sent as 16-bit addresses that run on from it.
int32_t readPciRomSector(DeviceRecord* record, int32_t address, uint8_t* buffer);
// Programs the sector at `address` (a multiple of 4096 below 32768, else 18); no read-back.
int32_t writePciRomSector(DeviceRecord* record, int32_t address, const uint8_t* data);
// The card's serial number (ROM bytes 0-3, little-endian); the Dravik's from its USB interface.
int32_t readPciSerialNumber(DeviceRecord* record, uint32_t* serial);

}  // namespace korax
