// The device's program ROM as the ROM-programmer logic exposes it: block addresses, one write cycle
// on the ROM's bus, the chip's JEDEC command sequences and its identification.
//
// With the programmer logic loaded, 0x8003 on the command port opens a series of bus writes: a
// command word 0x9000 | byte sets the data byte, a data-port word the address (bit 15 clear), and
// the same address with bit 15 set strobes the write. 0x8002 ends the series; the data port then
// reads the ROM (a data-port write sets the address, a data-port read gives the byte).
#pragma once

#include <cstdint>
#include <optional>

#include "api/device_record.h"
#include "protocol/board_words.h"
#include "rom/jedec.h"

namespace korax {

inline constexpr int32_t kRomBlockBytes = 4096;
inline constexpr int32_t kProgramRomBytes = 0x8000;  // 15 address bits, eight blocks
inline constexpr std::uint16_t kRomBusWritesOpen = 0x8003;
inline constexpr std::uint16_t kRomBusWritesClosed = kRomAccess;  // and the ROM reads again
inline constexpr std::uint16_t kRomDataByte = 0x9000;             // | byte, on the command port
inline constexpr std::uint16_t kRomStrobe = 0x8000;               // | address, on the data port

// Identification values: a 4 KiB-sector flash, and a 128-byte-page EEPROM, the algorithm taken
// for every other value.
inline constexpr int32_t kRomIdSectorErase = jedec::kSectorEraseChip;
inline constexpr int32_t kRomIdPageWrite = jedec::kPageWriteChip;

// What romCommand sends in its third cycle.
enum RomCommandKind : int32_t {
  kRomProgram = 0,      // 0xA0: one byte, or one page on the page chip
  kRomIdentifyOn = 1,   // 0x90
  kRomIdentifyOff = 2,  // 0xF0
  kRomErasePrefix = 3,  // 0x80
};

// The ROM address of a caller's block address (caller address + 0x1000, so -0x1000 reaches block
// 0); empty when it is not the start of one of the ROM's eight blocks.
std::optional<int32_t> romAddress(int32_t callerAddress);

// One write cycle on the ROM's bus: the data byte, the address, the strobe. The first failing word
// ends it.
int32_t romBusWrite(DeviceRecord* record, int32_t address, std::uint8_t byte);
// The three-cycle JEDEC sequence AA at 0x5555, 55 at 0x2AAA, command at 0x5555; the identification
// commands wait 10 microseconds after it, whatever its result. Kinds above 3 program.
int32_t romCommand(DeviceRecord* record, int32_t kind);
// Loads the programmer logic, reads the two identification bytes (byte 0 high) into *value and
// leaves identification mode again; the programmer logic stays loaded.
int32_t identifyRom(DeviceRecord* record, int32_t* value);

}  // namespace korax
