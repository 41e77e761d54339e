// Sample blocks into and out of the FIFO: one select word (firmware before 5.0 only) and one
// word-stream transfer for the whole block, straight between the caller's buffer and the driver.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

// 28 for a count of 0 or less (or no samples); the write count grows by `count`.
int32_t writeFifo(DeviceRecord* record, int32_t count, const uint16_t* samples);
// 14 for a count of 0 or less (or no buffer); the read count grows by `count`.
int32_t readFifo(DeviceRecord* record, int32_t count, uint16_t* samples);

}  // namespace korax
