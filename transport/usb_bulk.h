// Bulk transfers on the Dravik's pipes (USB driver codes 0x222051 and 0x22204E).
#pragma once

#include <cstdint>

#include "transport/device_record.h"

namespace korax {

// Sends `length` bytes to `pipe`; true on success.
bool bulkWrite(DeviceRecord* record, std::uint32_t pipe, const std::uint8_t* data,
               std::uint32_t length);

// Reads up to `length` bytes from `pipe` into `data`. A read must bring at least the `needed`
// bytes the caller will use: a shorter one would leave stale bytes in the caller's buffer, so it
// counts as a failure.
bool bulkRead(DeviceRecord* record, std::uint32_t pipe, std::uint8_t* data, std::uint32_t length,
              std::uint32_t needed);

inline bool bulkRead(DeviceRecord* record, std::uint32_t pipe, std::uint8_t* data,
                     std::uint32_t length) {
  return bulkRead(record, pipe, data, length, length);
}

}  // namespace korax
