// The Dravik's USB interface information, for opening and for the steps that ask again.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

// Asks the Dravik's firmware (or takes the generic driver's fixed answer) and stores the outputs
// that are not null: 0, 31 on the PCI card, 35 when the request fails.
int32_t queryUsbInfo(DeviceRecord* record, int32_t* first, int32_t* blockCount, int32_t* version,
                     int32_t* serialNumber);

// Bytes per USB bulk block for the block count the firmware reports: 64 a packet, at least one.
constexpr int32_t usbBlockBytes(int32_t blockCount) {
  return 64 * (blockCount > 0 ? blockCount : 1);
}

// Asks the firmware again and sets usbBlockSize (64 bytes per block, at least one block) and
// usbFirmwareVersion from its answer; the query's status on failure, the fields then unchanged.
int32_t readUsbSettings(DeviceRecord* record);

}  // namespace korax
