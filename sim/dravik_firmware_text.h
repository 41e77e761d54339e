// Firmware texts for the virtual Dravik, for tests and tools that need a firmware file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korax::sim {

// Intel HEX records (compact layout, each line ended by CR LF) that the virtual Dravik runs as
// firmware `version`: the first record starts at `address` with the identity (four serial-number
// bytes, left 0 for the host to fill in, then the version, little-endian), followed by `codeBytes`
// filler bytes in records of 16; then the end-of-file record.
// One Intel HEX record in the compact layout with upper-case digits, its checksum and CR LF.
std::string intelHexRecord(std::uint16_t address, std::uint8_t type, const std::uint8_t* data,
                           std::size_t count);

std::string dravikFirmwareText(std::uint32_t version, std::size_t codeBytes = 56,
                               std::uint16_t address = 0);

}  // namespace korax::sim
