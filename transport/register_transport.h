// Register-level operations on the device's two 16-bit registers, built on the record's word
// streams, plus the USB vendor request, the ready wait and the two delays.
#pragma once

#include <cstdint>

#include "transport/device_record.h"

namespace korax {

enum class Direction : std::uint8_t { kOut = 0, kIn = 1 };

inline constexpr std::uint16_t kSelectStatusWord = 0x1002;  // puts the status word on the data port
inline constexpr std::uint16_t kReadyBit = 0x0800;          // the device's TXHEM signal
inline constexpr std::uint32_t kReadyTimeoutMilliseconds = 1000;

// Announces `port` to the PCI driver unless it is already selected; only the cache on USB.
int32_t selectPort(DeviceRecord* record, int32_t port);

int32_t writeRegister(DeviceRecord* record, int32_t port, uint16_t word);
// Reads one word; *out (zero-extended) is left unchanged on failure.
int32_t readRegister(DeviceRecord* record, int32_t port, int32_t* out);
int32_t waitReady(DeviceRecord* record);

// Sets the request code and direction of the record's vendor request block; value and index keep
// what the previous request left unless set.
void setVendorRequest(DeviceRecord* record, std::uint8_t request, Direction direction);
void setVendorValue(DeviceRecord* record, std::uint16_t value);
void setVendorIndex(DeviceRecord* record, std::uint16_t index);
// Sends the block with a data phase of `length` bytes at `data`; true on success.
bool sendVendorRequest(DeviceRecord* record, void* data, std::uint32_t length);
// Sends the block as an IN request whose one-byte answer is 1 when the firmware did what was
// asked: 0; 35 when the driver fails; 24 for any other answer.
int32_t sendAcknowledgedRequest(DeviceRecord* record);

// Coarse delay in whole milliseconds.
void sleepMicroseconds(int32_t microseconds);
// Fine delay by data-port reads of 0.48 microseconds each.
int32_t spinMicroseconds(DeviceRecord* record, int32_t microseconds);

}  // namespace korax
