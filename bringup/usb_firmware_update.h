// Bringing the Dravik's USB firmware up to date from the firmware file, the first step of
// initializing a Dravik.
#pragma once

#include <cstdint>

#include "transport/device_record.h"

namespace korax {

// The first and last text positions that receive the serial number: the first four data bytes of
// the first record. A firmware text shorter than kSerialNumberEnd has no room for it.
inline constexpr std::size_t kSerialNumberStart = 9;
inline constexpr std::size_t kSerialNumberEnd = 17;

// Writes `serialNumber` into text positions 9 to 16: its four bytes, least significant first, as
// two upper-case hexadecimal digits each, high nibble first.
void writeSerialNumber(char* text, std::uint32_t serialNumber);

// Downloads the firmware file's USB firmware when it is newer than the running one, then reads
// back the block size and version: 0; the status of a failed information query; 35 when the
// download fails. No file, a file that cannot be used or no newer firmware is no error.
// *downloaded (when given) tells whether the file's firmware went down.
int32_t updateUsbFirmware(DeviceRecord* record, bool* downloaded = nullptr);

}  // namespace korax
