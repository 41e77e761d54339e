// Starting an acquisition: at once, at a time of the Dravik's timer, or by the Dravik's alternative
// start request.
#include "acquisition/command_words.h"
#include "acquisition/run_control.h"
#include "api/c_boundary.h"
#include "common/little_endian.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// The start mode word and the run word travel as value and index of every start request.
void setStartRequest(DeviceRecord* record, std::uint8_t request, Direction direction,
                     const StartArguments& start) {
  setVendorRequest(record, request, direction);
  setVendorValue(record, startModeWord(start.externalTrigger, start.outputEnable));
  setVendorIndex(record, runWord(*record, start.startFlags));
}

// Bit 1 of the start flags asks the Dravik for request 226 in place of the usual start request.
std::uint8_t startRequest(const StartArguments& start, std::uint8_t usual) {
  return (start.startFlags & 2) != 0 ? kRequestStartAlternative : usual;
}

int32_t sendStart(DeviceRecord* record, std::uint8_t request, const StartArguments& start) {
  setStartRequest(record, request, Direction::kIn, start);
  return sendAcknowledgedRequest(record);
}

int32_t startByTimer(DeviceRecord* record, const StartArguments& start, std::int64_t startTime) {
  if (record->usbFirmwareVersion < kFirmwareTimers) return KORAX_ERROR_TIMERS_NEED_FIRMWARE;
  record->fifoIsReset = 0;
  setStartRequest(record, kRequestStartByTimer, Direction::kOut, start);
  std::uint8_t time[8];
  storeLittleEndian64(time, static_cast<std::uint64_t>(startTime));
  return sendVendorRequest(record, time, sizeof time) ? KORAX_SUCCESS
                                                      : KORAX_ERROR_DRAVIK_COMMUNICATION;
}

int32_t startUsbDc(DeviceRecord* record, const StartArguments& start) {
  if (record->usbFirmwareVersion < kFirmwareStartUsbDc) return KORAX_ERROR_USBDC_NEEDS_FIRMWARE;
  record->fifoIsReset = 0;
  return sendStart(record, startRequest(start, kRequestStartUsbDc), start);
}

}  // namespace

int32_t startAcquisition(DeviceRecord* record, const StartArguments& start) {
  record->fifoIsReset = 0;  // also when the start fails: the next reset must reach the device
  if (record->isUsb == 1) return sendStart(record, startRequest(start, kRequestStart), start);
  // The start mode word needs no ready wait before it; the run word does.
  int32_t status = writeRegister(record, record->commandPort,
                                 startModeWord(start.externalTrigger, start.outputEnable));
  if (status == KORAX_SUCCESS) status = waitReady(record);
  if (status == KORAX_SUCCESS)
    status = writeRegister(record, record->commandPort, runWord(*record, start.startFlags));
  return status;
}

}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_Start(DeviceRecord* record, int32_t startFlags,
                                         int32_t externalTrigger, int32_t outputEnable,
                                         int32_t /*reserved*/) {
  return deviceCall(record, [&] {
    return startAcquisition(record, {startFlags, externalTrigger, outputEnable});
  });
}

extern "C" KORAX_API int32_t KORAX_StartByTimer(DeviceRecord* record, int32_t startFlags,
                                                int32_t externalTrigger, int32_t outputEnable,
                                                int32_t /*reserved*/, int64_t startTime) {
  return deviceCall(record, [&] {
    return startByTimer(record, {startFlags, externalTrigger, outputEnable}, startTime);
  });
}

extern "C" KORAX_API int32_t KORAX_StartUSBDC(DeviceRecord* record, int32_t startFlags,
                                              int32_t externalTrigger, int32_t outputEnable) {
  return deviceCall(record, [&] {
    return startUsbDc(record, {startFlags, externalTrigger, outputEnable});
  });
}
