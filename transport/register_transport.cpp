/*
 * Moves single 16-bit words to and from the device's ports, through the record's word streams or,
 * on newer USB firmware, through vendor requests. The request block lives in the record and is
 * shared by every request: the setters fill it and sendVendorRequest sends whatever it then holds,
 * so the setters must run just before the send. The ready wait and the fine delay are both built
 * from register reads, so either can fail with a transfer error.
 */
#include "transport/register_transport.h"

#include <algorithm>

#include "api/c_boundary.h"
#include "common/little_endian.h"
#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"

namespace korax {
namespace {

// Looks up the active services at each use instead of keeping a reference.
platform::Services& os() {
  return platform::active();
}

// A version query that fails counts as "not Win32s", so the delay then takes the plain single
// sleep.
bool isWin32s() {
  std::uint32_t platformId = 0;
  return os().versionPlatformId(platformId) && platformId == platform::kPlatformWin32s;
}

}  // namespace

int32_t selectPort(DeviceRecord* record, int32_t port) {
  // The cached port spares a driver call for each word of a run on the same port. It is updated
  // only after the driver has accepted the change, so a failed selection is tried again next time.
  if (port == record->selectedPort) return KORAX_SUCCESS;
  if (record->isUsb == 0 && !os().deviceControl(record->driverHandle, kPciSelectPort, &port,
                                                sizeof port, nullptr, 0, nullptr))
    return KORAX_ERROR_SELECT_PORT;
  record->selectedPort = port;
  return KORAX_SUCCESS;
}

void setVendorRequest(DeviceRecord* record, std::uint8_t request, Direction direction) {
  record->vendorRequest.request = request;
  record->vendorRequest.direction = static_cast<std::uint8_t>(direction);
}

void setVendorValue(DeviceRecord* record, std::uint16_t value) {
  // The field is a pair of bytes, low byte first whatever the host's order: 0x1234 is stored as
  // 0x34, 0x12.
  storeLittleEndian16(record->vendorRequest.value, value);
}

void setVendorIndex(DeviceRecord* record, std::uint16_t index) {
  storeLittleEndian16(record->vendorRequest.index, index);
}

bool sendVendorRequest(DeviceRecord* record, void* data, std::uint32_t length) {
  // The request block is the input buffer and the data phase the second buffer, for both
  // directions. With length 0 the data pointer is dropped, so callers may pass null.
  return os().deviceControl(record->driverHandle, kUsbVendorRequest, &record->vendorRequest,
                            sizeof record->vendorRequest, length > 0 ? data : nullptr, length,
                            nullptr);
}

bool bulkWrite(DeviceRecord* record, std::uint32_t pipe, const void* data, std::uint32_t length) {
  // The driver takes the data to send as the output buffer of the call; it only reads it.
  return os().deviceControl(record->driverHandle, kUsbBulkWrite, &pipe, sizeof pipe,
                            const_cast<void*>(data), length, nullptr);
}

bool bulkRead(DeviceRecord* record, std::uint32_t pipe, void* data, std::uint32_t length,
              std::uint32_t needed) {
  std::uint32_t returned = 0;
  return os().deviceControl(record->driverHandle, kUsbBulkRead, &pipe, sizeof pipe, data, length,
                            &returned) &&
         returned >= needed;
}

int32_t sendDravikRequest(DeviceRecord* record, void* data, std::uint32_t length) {
  return sendVendorRequest(record, data, length) ? KORAX_SUCCESS : KORAX_ERROR_DRAVIK_COMMUNICATION;
}

int32_t sendAcknowledgedRequest(DeviceRecord* record) {
  // Starts at 0 so that a reply which leaves the byte unwritten cannot pass for the
  // acknowledgement 1.
  std::uint8_t answer = 0;
  if (!sendVendorRequest(record, &answer, 1)) return KORAX_ERROR_DRAVIK_COMMUNICATION;
  return answer == 1 ? KORAX_SUCCESS : KORAX_ERROR_READY_TIMEOUT;
}

int32_t writeRegister(DeviceRecord* record, int32_t port, uint16_t word) {
  // Firmware below 5.0 (0x50000) has no register request, so the word goes out as a run of one.
  // The request below carries the port in its index field and leaves selectedPort as it was.
  if (record->usbFirmwareVersion < kFirmwareRegisterRequests)
    return record->writeWords(record, port, 1, &word);
  setVendorRequest(record, kRequestWriteRegister, Direction::kOut);
  setVendorValue(record, word);
  setVendorIndex(record, static_cast<std::uint16_t>(port));
  return sendVendorRequest(record, nullptr, 0) ? KORAX_SUCCESS : KORAX_ERROR_DRIVER_WRITE;
}

int32_t readRegister(DeviceRecord* record, int32_t port, int32_t* out) {
  // The unsigned 16-bit local makes the widening zero-extend: 0xFFFF arrives as 65535, not -1.
  uint16_t word = 0;
  const int32_t status = record->readWords(record, port, 1, &word);
  if (status == KORAX_SUCCESS) *out = word;
  return status;
}

int32_t waitReady(DeviceRecord* record) {
  // On USB one request gives the answer and nothing is polled here; any reply but 1 is reported as
  // the timeout.
  if (record->isUsb == 1) {
    setVendorRequest(record, kRequestReady, Direction::kIn);
    return sendAcknowledgedRequest(record);
  }
  // Makes the data port deliver the status word, which the loop below then reads. This must come
  // first, or the ready bit would be tested in some other word.
  int32_t status = writeRegister(record, record->commandPort, kSelectStatusWord);
  if (status != KORAX_SUCCESS) return status;
  const std::uint32_t start = os().tickCount();
  for (;;) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms. The test precedes the read, so a device that never becomes ready cannot hold the
    // loop.
    if (os().tickCount() - start >= kReadyTimeoutMilliseconds) return KORAX_ERROR_READY_TIMEOUT;
    int32_t word = 0;
    status = readRegister(record, record->dataPort, &word);
    if (status != KORAX_SUCCESS) return status;
    if ((word & kStatusReady) != 0) return KORAX_SUCCESS;
  }
}

int32_t writeCommandWhenReady(DeviceRecord* record, uint16_t word) {
  const int32_t status = waitReady(record);
  if (status != KORAX_SUCCESS) return status;
  // Off USB, the wait has itself written kSelectStatusWord to this port, so the selection has
  // changed by the time the word goes out.
  return writeRegister(record, record->commandPort, word);
}

// Rounds up to whole milliseconds: 1 and 1000 both give 1, 1001 gives 2, and 0 gives 0. The sum is
// made in 64 bits because adding 999 to a delay near the int32 limit would overflow.
void sleepAtLeastMicroseconds(int32_t microseconds) {
  // A negative delay is no delay (not a wrapped-around sleep of seven weeks).
  const auto milliseconds =
      static_cast<std::uint32_t>((std::max<std::int64_t>(microseconds, 0) + 999) / 1000);
  if (!isWin32s()) {
    os().sleep(milliseconds);
    return;
  }
  // Win32s may return from a sleep early: repeat until the ticks have really passed.
  const std::uint32_t start = os().tickCount();
  do {
    os().sleep(milliseconds);
  } while (os().tickCount() - start < milliseconds);
}

int32_t spinMicroseconds(DeviceRecord* record, int32_t microseconds) {
  // Rounds to the nearest read: 10 microseconds give 20.83 + 0.5, cut to 21 reads. Zero and
  // negative delays give no reads. The count is 64-bit because the largest int32 delay needs over
  // four billion reads.
  const auto reads = static_cast<std::int64_t>(microseconds / 0.48 + 0.5);
  for (std::int64_t i = 0; i < reads; ++i) {
    int32_t discarded = 0;
    const int32_t status = readRegister(record, record->dataPort, &discarded);
    if (status != KORAX_SUCCESS) return status;
  }
  return KORAX_SUCCESS;
}

namespace {

// The data-port read of KORAX_SingleReadROM4: the word stream, or one request on newer firmware.
int32_t readDataWord(DeviceRecord* record, uint16_t* out) {
  // Tested before any transfer, so a call with nowhere to put the word does not touch the device.
  if (out == nullptr) return KORAX_ERROR_READ_LENGTH;
  uint16_t word = 0;
  if (record->usbFirmwareVersion < kFirmwareDataRequest) {
    const int32_t status = record->readWords(record, record->dataPort, 1, &word);
    if (status == KORAX_SUCCESS) *out = word;
    return status;
  }
  setVendorRequest(record, kRequestReadData, Direction::kIn);
  std::uint8_t answer[2] = {0, 0};
  if (!sendVendorRequest(record, answer, sizeof answer)) return KORAX_ERROR_DRIVER_WRITE;
  *out = loadLittleEndian16(answer);
  return KORAX_SUCCESS;
}

}  // namespace
}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_SingleWriteROM34(DeviceRecord* record, int32_t port,
                                                    uint16_t word) {
  return deviceCall(record, [&] { return writeRegister(record, port, word); });
}

extern "C" KORAX_API int32_t KORAX_SingleReadROM4(DeviceRecord* record, uint16_t* out) {
  return deviceCall(record, [&] { return readDataWord(record, out); });
}
