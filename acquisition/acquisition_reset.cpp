// The stop and the acquisition reset: what ends a run and what clears the FIFO logic for the next.
#include "acquisition/acquisition_setup.h"
#include "acquisition/command_words.h"
#include "acquisition/run_control.h"
#include "api/c_boundary.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

inline constexpr int32_t kResetHoldMicroseconds = 5;

// Holds the FIFO logic in reset and releases it 5 microseconds later. The two words go without a
// ready wait between them, and the delay's own status is not acted on: the release must follow.
int32_t sendResetWords(DeviceRecord* record) {
  const int32_t status = writeCommandWhenReady(record, kAcquisitionReset);
  if (status != KORAX_SUCCESS) return status;
  spinMicroseconds(record, kResetHoldMicroseconds);
  return writeRegister(record, record->commandPort, kAcquisitionResetRelease);
}

}  // namespace

int32_t initializeAcquisition(DeviceRecord* record) {
  if (record->fifoIsReset == 1) return KORAX_SUCCESS;
  int32_t status;
  if (record->usbFirmwareVersion >= kFirmwareResetRequest) {
    setVendorRequest(record, kRequestAcquisitionReset, Direction::kOut);
    status = sendDravikRequest(record, nullptr, 0);
  } else {
    status = sendResetWords(record);
  }
  if (status != KORAX_SUCCESS) return status;
  markAcquisitionReset(record);
  return KORAX_SUCCESS;
}

int32_t stopAcquisition(DeviceRecord* record) {
  if (record->isUsb != 1) return writeCommandWhenReady(record, stopWord(*record));
  setVendorRequest(record, kRequestStop, Direction::kIn);
  setVendorValue(record, stopWord(*record));
  return sendAcknowledgedRequest(record);
}

}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_InitializeAcquisition(DeviceRecord* record) {
  return deviceCall(record, [&] { return initializeAcquisition(record); });
}

extern "C" KORAX_API int32_t KORAX_Stop(DeviceRecord* record) {
  return deviceCall(record, [&] { return stopAcquisition(record); });
}
