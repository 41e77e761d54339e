// Little-endian fields in byte buffers: USB vendor request blocks and answers, the firmware
// container, the SZDD header, the PCI configuration header. Built byte by byte, so neither the
// buffer's alignment nor the host's byte order matters; compilers make single loads and stores of
// them.
#pragma once

#include <cstdint>

namespace korax {

constexpr std::uint16_t loadLittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr std::uint32_t loadLittleEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

constexpr std::uint64_t loadLittleEndian64(const std::uint8_t* bytes) {
  return std::uint64_t{loadLittleEndian32(bytes)} | std::uint64_t{loadLittleEndian32(bytes + 4)}
                                                        << 32;
}

constexpr void storeLittleEndian16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void storeLittleEndian32(std::uint8_t* bytes, std::uint32_t value) {
  storeLittleEndian16(bytes, static_cast<std::uint16_t>(value));
  storeLittleEndian16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
}

constexpr void storeLittleEndian64(std::uint8_t* bytes, std::uint64_t value) {
  storeLittleEndian32(bytes, static_cast<std::uint32_t>(value));
  storeLittleEndian32(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace korax
