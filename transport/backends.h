// The word-stream back-ends, one pair per platform; openTransport puts one pair into the record.
#pragma once

#include "api/device_record.h"

namespace korax {

// Direct port access (Win32s): string port instructions, no driver.
int32_t directWriteWords(DeviceRecord* record, int32_t port, int32_t count, const uint16_t* words);
int32_t directReadWords(DeviceRecord* record, int32_t port, int32_t count, uint16_t* words);

// Driver control (Windows 95/98 VxD).
int32_t ioctlWriteWords(DeviceRecord* record, int32_t port, int32_t count, const uint16_t* words);
int32_t ioctlReadWords(DeviceRecord* record, int32_t port, int32_t count, uint16_t* words);

// Driver stream (NT family): file transfers on the PCI card, USB transfers on the Dravik.
int32_t streamWriteWords(DeviceRecord* record, int32_t port, int32_t count, const uint16_t* words);
int32_t streamReadWords(DeviceRecord* record, int32_t port, int32_t count, uint16_t* words);

// The Dravik's forms of the stream back-end, by firmware version.
int32_t usbWriteWords(DeviceRecord* record, int32_t port, std::uint32_t bytes,
                      const uint16_t* words);
int32_t usbReadWords(DeviceRecord* record, std::uint32_t bytes, uint16_t* words);

// Bytes of a run of `count` words; a count below 1 moves nothing.
inline std::uint32_t runBytes(int32_t count) {
  return count > 0 ? static_cast<std::uint32_t>(count) * 2 : 0;
}

}  // namespace korax
