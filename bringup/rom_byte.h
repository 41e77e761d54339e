// The single-byte read of the device's program ROM, and the FIFO-size probe built on it.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

inline constexpr std::int32_t kFifoSamples256K = 0x40000;
inline constexpr std::int32_t kFifoSamples1M = 0x100000;

// Reads the program ROM byte at `address` (its low 16 bits reach the device) into *byte (0..255).
// On the Dravik one vendor request (35 when it fails); otherwise the board's ROM access words, and
// then the byte may be stored even when only the closing word fails.
int32_t readRomByte(DeviceRecord* record, int32_t address, int32_t* byte);

// The sample memory's size from bit 0 of ROM byte 3: 1M samples when set, else 256K. Returns the
// ROM read's status; *size is written only when it succeeds.
int32_t readFifoSize(DeviceRecord* record, int32_t* size);

// readFifoSize for the initialization, which takes a ROM that cannot be read for 256K. Always
// returns 0.
int32_t probeFifoSize(DeviceRecord* record, int32_t* size);

}  // namespace korax
