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

// The same records in the spaced layout, ": LL AAAA TT DD.. CC", with the data digits together.
inline std::string spacedLayout(const std::string& compact) {
  std::string spaced;
  for (std::size_t at = 0; at < compact.size();) {
    const std::size_t end = compact.find("\r\n", at);
    const std::string line = compact.substr(at, end - at);
    const std::size_t dataDigits = 2 * std::stoul(line.substr(1, 2), nullptr, 16);
    spaced += ": " + line.substr(1, 2) + " " + line.substr(3, 4) + " " + line.substr(7, 2) + " ";
    if (dataDigits > 0) spaced += line.substr(9, dataDigits) + " ";
    spaced += line.substr(9 + dataDigits) + "\r\n";
    at = end + 2;
  }
  return spaced;
}

// `count` one-byte records at 0 and 2 in turn: each opens a segment of its own.
inline std::string alternatingRecords(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += dataRecord(i % 2 == 0 ? 0 : 2, 1);
  return text;
}

}  // namespace korax::testing
