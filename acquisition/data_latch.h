// Values wider than one command word reach the device a nibble at a time: the data latch (the
// sampling interval and each sequence entry) and the sequence length.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

// Four ready-waited words 0x2040 + 16k + nibble k; the low 16 bits of `value` reach the device.
int32_t writeDataLatch(DeviceRecord* record, std::uint32_t value);
// Three ready-waited words 0x2080 + 16k + nibble k; the low 12 bits reach the device, so 4096 is
// sent as 0.
int32_t writeSequenceLength(DeviceRecord* record, std::uint32_t length);

}  // namespace korax
