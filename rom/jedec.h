// The JEDEC command protocol that both ROM chips of the device speak (the program ROM behind the
// programmer logic, the PCI card's own ROM behind the card's registers): the unlock cycles, the
// command bytes, and the two identification values the writers tell apart.
#pragma once

#include <cstdint>

namespace korax::jedec {

inline constexpr std::int32_t kCommandAddress1 = 0x5555;  // AA here, then the command
inline constexpr std::int32_t kCommandAddress2 = 0x2AAA;  // 55 here
inline constexpr std::uint8_t kUnlock1 = 0xAA;
inline constexpr std::uint8_t kUnlock2 = 0x55;
inline constexpr std::uint8_t kSectorErase = 0x30;  // after the erase prefix, at the sector
inline constexpr std::int32_t kPageBytes = 128;     // the page-write chip's page
inline constexpr std::int32_t kIdentificationWaitMicroseconds = 10;

// A 4 KiB-sector flash; every other identification value is taken as the 128-byte-page EEPROM.
inline constexpr std::uint16_t kSectorEraseChip = 0xBFB5;
inline constexpr std::uint16_t kPageWriteChip = 0xBF07;

// The command kinds of the third cycle: 0 program (also any kind above 3), 1 identification on,
// 2 identification off, 3 erase prefix.
constexpr std::uint8_t commandByte(std::int32_t kind) {
  switch (kind) {
    case 1:
      return 0x90;
    case 2:
      return 0xF0;
    case 3:
      return 0x80;
    default:
      return 0xA0;
  }
}

constexpr bool waitsAfter(std::int32_t kind) {
  return kind == 1 || kind == 2;  // identification on and off wait after their sequence
}

}  // namespace korax::jedec
