// What the driver services share: which driver code a record's device takes, and the checks
// before asking the driver for memory.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

// The Dravik's USB drivers take their own code in place of the PCI driver's.
inline std::uint32_t driverCode(const DeviceRecord* record, std::uint32_t pci, std::uint32_t usb) {
  return record->isUsb == 1 ? usb : pci;
}

// Whether the record has a driver handle to send to.
inline bool hasDriverHandle(const DeviceRecord* record) {
  return record->driverHandle != platform::kInvalidHandle;
}

// Before a memory service: 6 when the system version query fails, 3 without a driver handle, 31
// on a platform without such drivers (Win32s), else 0.
int32_t memoryServiceAvailable(const DeviceRecord* record);

}  // namespace korax
