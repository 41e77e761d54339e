// Register-level operations on the device's two 16-bit registers, built on the record's word
// streams, plus the USB vendor request, the ready wait and the two delays.
#pragma once

#include <cstdint>

#include "api/device_record.h"
#include "protocol/board_words.h"
#include "protocol/command_words.h"
#include "protocol/usb_requests.h"

namespace korax {

inline constexpr std::uint32_t kReadyTimeoutMilliseconds = 1000;

// Announces `port` to the PCI driver unless it is already selected; only the cache on USB.
int32_t selectPort(DeviceRecord* record, int32_t port);

int32_t writeRegister(DeviceRecord* record, int32_t port, uint16_t word);
// Reads one word; *out (zero-extended) is left unchanged on failure.
int32_t readRegister(DeviceRecord* record, int32_t port, int32_t* out);
int32_t waitReady(DeviceRecord* record);
// `waitReady`, then one word to the command port: how set-up words are written, since the interface
// misses a set-up word that comes while it is busy with the last one.
int32_t writeCommandWhenReady(DeviceRecord* record, uint16_t word);

// Sets the request code and direction of the record's vendor request block; value and index keep
// what the previous request left unless set.
void setVendorRequest(DeviceRecord* record, std::uint8_t request, Direction direction);
void setVendorValue(DeviceRecord* record, std::uint16_t value);
void setVendorIndex(DeviceRecord* record, std::uint16_t index);
// Sends the block with a data phase of `length` bytes at `data`; true on success.
bool sendVendorRequest(DeviceRecord* record, void* data, std::uint32_t length);
// The same as a status: 0, or 35 ("Dravik communication error") when the driver refuses it.
int32_t sendDravikRequest(DeviceRecord* record, void* data, std::uint32_t length);
// An IN request whose one-byte reply acknowledges it: 0 for the answer 1, 24 for any other answer,
// 35 when the driver refuses it.
int32_t sendAcknowledgedRequest(DeviceRecord* record);

// USB bulk transfers on one pipe; true on success. A bulk read must bring at least `needed` bytes:
// a shorter one would leave stale bytes in the caller's buffer, so it counts as a failure.
bool bulkWrite(DeviceRecord* record, std::uint32_t pipe, const void* data, std::uint32_t length);
bool bulkRead(DeviceRecord* record, std::uint32_t pipe, void* data, std::uint32_t length,
              std::uint32_t needed);

// Coarse delay: at least `microseconds`, slept in whole milliseconds (rounded up), as the
// system sleep counts them.
void sleepAtLeastMicroseconds(int32_t microseconds);
// Fine delay by data-port reads of 0.48 microseconds each.
int32_t spinMicroseconds(DeviceRecord* record, int32_t microseconds);

}  // namespace korax
