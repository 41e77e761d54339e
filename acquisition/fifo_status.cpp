#include "acquisition/fifo_status.h"

#include "acquisition/command_words.h"
#include "acquisition/fifo_position.h"
#include "api/c_boundary.h"
#include "protocol/board_words.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

void store(int32_t* out, int32_t value) {
  if (out != nullptr) *out = value;
}

// One byte from an IN request; 35 when the driver refuses it.
int32_t requestByte(DeviceRecord* record, std::uint8_t request, std::uint8_t* byte) {
  setVendorRequest(record, request, Direction::kIn);
  return sendDravikRequest(record, byte, 1);
}

}  // namespace

// The counts run modulo 2^32 (they pass 2^31 in long runs); the FIFO's size divides 2^32, so the
// difference taken modulo the size is right whatever the counts have wrapped.
int32_t readAvailable(DeviceRecord* record, int32_t* available) {
  if (record->fifoSize <= 0) return kNoFifoStatus;
  std::uint32_t position = 0;
  const int32_t status = readFifoPosition(record, &position);
  if (status != KORAX_SUCCESS) return status;
  const std::uint32_t unread = position - static_cast<std::uint32_t>(record->fifoReadCount);
  store(available, static_cast<int32_t>(unread % static_cast<std::uint32_t>(record->fifoSize)));
  return KORAX_SUCCESS;
}

int32_t readAvailableWithOverflow(DeviceRecord* record, int32_t* available, int32_t* overflow) {
  const int32_t status = readAvailable(record, available);
  store(overflow, record->fifoOverflow != 0 ? 1 : 0);
  return status;
}

int32_t writeAvailable(DeviceRecord* record, int32_t* available) {
  if (record->fifoSize <= 0) return kNoFifoStatus;
  const auto outstanding = static_cast<int32_t>(static_cast<std::uint32_t>(record->fifoWriteCount) -
                                                static_cast<std::uint32_t>(record->fifoReadCount));
  if (outstanding < 0) return KORAX_ERROR_FIFO_UNDERFLOW;
  store(available, record->fifoSize - 1 - outstanding);
  return KORAX_SUCCESS;
}

// Leaves `fifoOverflow` alone: it describes the last position read.
int32_t readOverflowFlag(DeviceRecord* record, int32_t* overflow) {
  if (overflow == nullptr) return KORAX_ERROR_READ_LENGTH;
  *overflow = 0;
  if (record->isUsb == 1) {
    std::uint8_t byte = 0;
    const int32_t status = requestByte(record, kRequestOverflow, &byte);
    if (status == KORAX_SUCCESS) *overflow = (byte & 0x80) != 0 ? 1 : 0;
    return status;
  }
  std::uint16_t word = 0;
  const int32_t status = readSelected(record, kSelectStatusWord, &word);
  if (status == KORAX_SUCCESS) *overflow = (word & kStatusOverflow) != 0 ? 1 : 0;
  return status;
}

// On the register path the flag is set before 0x1006 goes out, and stays set when that word fails.
int32_t readClippingFlag(DeviceRecord* record, int32_t* clipping) {
  if (clipping == nullptr) return KORAX_ERROR_READ_LENGTH;
  if (record->usbFirmwareVersion >= kFirmwareResetRequest) {
    *clipping = 0;
    std::uint8_t byte = 0;
    const int32_t status = requestByte(record, kRequestClipping, &byte);
    if (status == KORAX_SUCCESS) *clipping = byte;
    return status;
  }
  std::uint16_t word = 0;
  const int32_t status = readSelected(record, kSelectStatusWord, &word);
  if (status != KORAX_SUCCESS) return status;
  *clipping = (word & kStatusClipping) != 0 ? 1 : 0;
  return writeRegister(record, record->commandPort, kAfterClippingRead);
}

}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_GetFIFOReadAvailable(DeviceRecord* record, int32_t* available) {
  return deviceCall(record, [&] { return readAvailable(record, available); });
}

extern "C" KORAX_API int32_t KORAX_GetFIFOReadAvailableOverflow(DeviceRecord* record,
                                                                int32_t* available,
                                                                int32_t* overflow) {
  return deviceCall(record, [&] { return readAvailableWithOverflow(record, available, overflow); });
}

extern "C" KORAX_API int32_t KORAX_GetFIFOWriteAvailable(DeviceRecord* record, int32_t* available) {
  return deviceCall(record, [&] { return writeAvailable(record, available); });
}

// A value, not a status: 0, the size of no FIFO, for a record that holds no device.
extern "C" KORAX_API int32_t KORAX_GetFIFOSize(DeviceRecord* record) {
  return valueCall(record, 0, [&] { return record->fifoSize; });
}

extern "C" KORAX_API int32_t KORAX_GetFIFOOverflow(DeviceRecord* record, int32_t* overflow) {
  return deviceCall(record, [&] { return readOverflowFlag(record, overflow); });
}

// Takes no record: nothing can be wrong with its arguments.
extern "C" KORAX_API int32_t KORAX_GetStatusOverflow(void) {
  return guardedCall(KORAX_ERROR_FIFO_OVERFLOW, [] { return KORAX_ERROR_FIFO_OVERFLOW; });
}

extern "C" KORAX_API int32_t KORAX_IsClipping(DeviceRecord* record, int32_t* clipping) {
  return deviceCall(record, [&] { return readClippingFlag(record, clipping); });
}
