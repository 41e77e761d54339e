// Intel HEX texts for the tests of the firmware reader and download.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/dravik_firmware_text.h"

namespace korax::testing {

// The bytes of a test record at `address`: a pattern of the address, so that every byte in the
// image tells where it came from.
inline std::uint8_t patternByte(std::uint32_t address) {
  return static_cast<std::uint8_t>(address * 7 + (address >> 8));
}

inline std::string dataRecord(std::uint16_t address, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = patternByte(address + i);
  return sim::intelHexRecord(address, 0, bytes.data(), count);
}

inline std::string endRecord() {
  return sim::intelHexRecord(0, 1, nullptr, 0);
}

// `count` one-byte records at 0 and 2 in turn: each opens a segment of its own.
inline std::string alternatingRecords(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += dataRecord(i % 2 == 0 ? 0 : 2, 1);
  return text;
}

}  // namespace korax::testing
