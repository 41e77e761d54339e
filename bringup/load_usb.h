// The Dravik's firmware download, for KORAX_LoadUSB and the firmware update of initialization.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

// Reads `size` bytes of Intel HEX text and downloads them into the FX2: 0; 13 for any fault of the
// text (nothing reaches the device then); 35 when a driver call fails.
int32_t loadUsbFirmware(DeviceRecord* record, int32_t size, const char* text);

}  // namespace korax
