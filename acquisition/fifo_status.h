// What the host may read and write, and the device's overflow and clipping flags: the queries of
// the acquisition loop.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

// What the availability queries give before initialization has found the FIFO (`fifoSize` 0):
// "This function is not implemented.", the code of an operation that does not exist for the device
// as it stands. They touch no device then and store nothing.
inline constexpr int32_t kNoFifoStatus = KORAX_ERROR_NOT_IMPLEMENTED;

// Samples the device has acquired that the host has not read yet, 0 to `fifoSize` - 1. Out
// arguments may be null (the query still runs); on failure they are left as they were.
int32_t readAvailable(DeviceRecord* record, int32_t* available);
// The same, and whether the last position read saw the overflow bit, also when this read failed.
int32_t readAvailableWithOverflow(DeviceRecord* record, int32_t* available, int32_t* overflow);
// Samples the host may write without overtaking unread ones; no device access. 5 when more were
// read than written.
int32_t writeAvailable(DeviceRecord* record, int32_t* available);
// The device's overflow and clipping flags, 0 or 1 (the clipping byte as the Dravik sends it).
int32_t readOverflowFlag(DeviceRecord* record, int32_t* overflow);
int32_t readClippingFlag(DeviceRecord* record, int32_t* clipping);

}  // namespace korax
