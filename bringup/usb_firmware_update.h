// Bringing the Dravik's USB firmware up to date from the firmware file, the first step of
// initializing a Dravik.
#pragma once

#include <cstdint>
#include <optional>

#include "api/device_record.h"
#include "bringup/firmware_file_search.h"

namespace korax {

// The serial number fills the first four data bytes of the firmware's first data record.
inline constexpr std::uint8_t kSerialNumberBytes = 4;

// Writes `serialNumber` as eight characters from `digits` on: its four bytes, least significant
// first, as two upper-case hexadecimal digits each, high nibble first.
void writeSerialNumber(char* digits, std::uint32_t serialNumber);

// What the firmware step found and did, for a tool to tell a person.
struct UsbFirmwareUpdate {
  char path[kFirmwarePathBytes] = {};  // the firmware file found; empty when none was
  std::optional<int32_t> fileVersion;  // its USB firmware, when newer than the running one
  bool downloaded = false;             // the file's firmware went down
  const char* failedStep = nullptr;    // the step whose failure ended the update
};

// Downloads the firmware file's USB firmware when it is newer than the running one, then reads
// back the block size and version: 0; the status of a failed information query; 35 when the
// download fails. No file, a file that cannot be used or no newer firmware is no error.
// *update (when given) tells what was found and done.
int32_t updateUsbFirmware(DeviceRecord* record, UsbFirmwareUpdate* update = nullptr);

}  // namespace korax
