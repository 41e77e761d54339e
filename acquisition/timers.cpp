// The Dravik's timers, read and controlled through its USB firmware (from version 2.0); the PCI
// card has none.
#include "api/c_boundary.h"
#include "common/little_endian.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// 0 when the device has timers: 31 on the PCI card, 37 below firmware 2.0.
int32_t timersAvailable(const DeviceRecord* record) {
  // The device kind is tested first, so the PCI card gets its own answer whatever its firmware
  // field holds.
  if (record->isUsb != 1) return KORAX_ERROR_NOT_IMPLEMENTED;
  if (record->usbFirmwareVersion < kFirmwareTimers) return KORAX_ERROR_TIMERS_NEED_FIRMWARE;
  return KORAX_SUCCESS;
}

// Sends the timer request `request` (value and index as set before) and receives `length` bytes.
int32_t receiveTimerAnswer(DeviceRecord* record, std::uint8_t request, std::uint8_t* answer,
                           std::uint32_t length) {
  setVendorRequest(record, request, Direction::kIn);
  return sendVendorRequest(record, answer, length) ? KORAX_SUCCESS
                                                   : KORAX_ERROR_DRAVIK_COMMUNICATION;
}

// The form for requests that set no value or index of their own. controlTimers cannot use it,
// because it has to fill those two between the availability check and the sending.
int32_t timerRequest(DeviceRecord* record, std::uint8_t request, std::uint8_t* answer,
                     std::uint32_t length) {
  const int32_t status = timersAvailable(record);
  return status != KORAX_SUCCESS ? status : receiveTimerAnswer(record, request, answer, length);
}

template <typename T>
void store(T* out, T value) {
  // A null pointer means the caller does not want this value; the others of the same answer are
  // still delivered.
  if (out != nullptr) *out = value;
}

int32_t getTimer(DeviceRecord* record, std::uint64_t* timer) {
  // The answer lands in a local buffer first, so the caller's variable changes only after a
  // successful request. A null `timer` still sends the request and returns its status.
  std::uint8_t answer[8] = {};
  const int32_t status = timerRequest(record, kRequestTimer, answer, sizeof answer);
  if (status == KORAX_SUCCESS) store(timer, loadLittleEndian64(answer));
  return status;
}

// One request brings both values, so they come from the same answer: the first from bytes 0 to 7,
// the second from bytes 8 to 15. On failure neither output is written.
int32_t getAcquisitionTimer(DeviceRecord* record, std::uint64_t* first, std::uint64_t* second) {
  std::uint8_t answer[16] = {};
  const int32_t status = timerRequest(record, kRequestAcquisitionTimer, answer, sizeof answer);
  if (status != KORAX_SUCCESS) return status;
  store(first, loadLittleEndian64(answer));
  store(second, loadLittleEndian64(answer + 8));
  return KORAX_SUCCESS;
}

// Sends both control words in one request and splits the 4-byte answer into two replies. The
// availability check comes before the value and index are set, so a device without timers leaves
// the record's request fields unchanged.
int32_t controlTimers(DeviceRecord* record, std::int32_t firstControl, std::int32_t* firstReply,
                      std::int32_t secondControl, std::int32_t* secondReply) {
  int32_t status = timersAvailable(record);
  if (status != KORAX_SUCCESS) return status;
  // Only the low 16 bits of each control travel: 65537 is sent as 1, and -1 as 65535.
  setVendorValue(record, static_cast<std::uint16_t>(firstControl));
  setVendorIndex(record, static_cast<std::uint16_t>(secondControl));
  std::uint8_t answer[4] = {};
  status = receiveTimerAnswer(record, kRequestControlTimers, answer, sizeof answer);
  if (status != KORAX_SUCCESS) return status;
  // The type is named because the pointer is to a 32-bit integer while the loaded value has 16
  // bits, and deduction from both would conflict. The value is widened without a sign, so the
  // bytes FF FF give 65535, not -1.
  store<std::int32_t>(firstReply, loadLittleEndian16(answer));
  store<std::int32_t>(secondReply, loadLittleEndian16(answer + 2));
  return KORAX_SUCCESS;
}

}  // namespace
}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_GetTimer(DeviceRecord* record, uint64_t* timer) {
  return deviceCall(record, [&] { return getTimer(record, timer); });
}

extern "C" KORAX_API int32_t KORAX_GetAcqTimer(DeviceRecord* record, uint64_t* first,
                                               uint64_t* second) {
  return deviceCall(record, [&] { return getAcquisitionTimer(record, first, second); });
}

// Either reply pointer may be null, but both controls are sent in each call; there is no way here
// to address one of them alone.
extern "C" KORAX_API int32_t KORAX_ControlTimers(DeviceRecord* record, int32_t firstControl,
                                                 int32_t* firstReply, int32_t secondControl,
                                                 int32_t* secondReply) {
  return deviceCall(record, [&] {
    return controlTimers(record, firstControl, firstReply, secondControl, secondReply);
  });
}
