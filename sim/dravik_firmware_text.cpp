/*
 * Builds Intel HEX text for a firmware image made up in memory, an identity block followed by
 * filler bytes, with every line formatted by one local helper.
 */
#include "sim/dravik_firmware_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/little_endian.h"

namespace korax::sim {
namespace {

// The count field is two hex digits, so `count` must not exceed 255.
std::string record(std::uint16_t address, std::uint8_t type, const std::uint8_t* data,
                   std::size_t count) {
  char text[16];
  std::uint32_t sum = static_cast<std::uint32_t>(count) + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(count), address, type);
  std::string line = text;
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "%02X", data[i]);
    line += text;
    sum += data[i];
  }
  // The checksum brings all bytes of the record to 0 modulo 256: the end-of-file record sums to 1
  // and gets FF. The outer mask turns 0x100 into 00 when the sum's low byte is 0.
  std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + text;
}

}  // namespace

std::string intelHexRecord(std::uint16_t address, std::uint8_t type, const std::uint8_t* data,
                           std::size_t count) {
  return record(address, type, data, count);
}

std::string dravikFirmwareText(std::uint32_t version, std::size_t codeBytes,
                               std::uint16_t address) {
  std::vector<std::uint8_t> image(8, 0);
  storeLittleEndian32(image.data() + 4, version);
  // Filler runs 0x75, 0x76 and so on, wrapping after 0xFF.
  for (std::size_t i = 0; i < codeBytes; ++i) image.push_back(static_cast<std::uint8_t>(0x75 + i));
  std::string text;
  for (std::size_t offset = 0; offset < image.size(); offset += 16) {
    const std::size_t count = std::min<std::size_t>(16, image.size() - offset);
    text += record(static_cast<std::uint16_t>(address + offset), 0, image.data() + offset, count);
  }
  return text + record(0, 1, nullptr, 0);
}

}  // namespace korax::sim
