// Bringing the Dravik's USB firmware up to date from the firmware file, the first step of
// initializing a Dravik.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

// The serial number fills the first four data bytes of the firmware's first data record.
inline constexpr std::uint8_t kSerialNumberBytes = 4;

// Writes `serialNumber` as eight characters from `digits` on: its four bytes, least significant
// first, as two upper-case hexadecimal digits each, high nibble first.
void writeSerialNumber(char* digits, std::uint32_t serialNumber);

// Downloads the firmware file's USB firmware when it is newer than the running one, then reads
// back the block size and version: 0; the status of a failed information query; 35 when the
// download fails. No file, a file that cannot be used or no newer firmware is no error.
// *downloaded (when given) tells whether the file's firmware went down.
int32_t updateUsbFirmware(DeviceRecord* record, bool* downloaded = nullptr);

}  // namespace korax
