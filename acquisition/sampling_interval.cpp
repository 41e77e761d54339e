// The sampling interval and mode, with the caches that keep an unchanged pair from being sent.
#include "acquisition/acquisition_setup.h"
#include "acquisition/command_words.h"
#include "acquisition/data_latch.h"
#include "api/c_boundary.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {

int32_t setSamplingInterval(DeviceRecord* record, int32_t interval, int32_t samplingMode) {
  // A cached 0 means the device's interval is unknown (a sequence load went through the data
  // latch), so an interval of 0 is never taken as sent already.
  if (samplingMode == record->samplingMode && interval == record->samplingInterval && interval != 0)
    return KORAX_SUCCESS;
  record->samplingInterval = interval;
  // The configuration word goes only with a changed mode; 0 stands for "unchanged".
  std::uint16_t configuration = 0;
  if (samplingMode != record->samplingMode) {
    record->samplingMode = samplingMode;
    configuration = configurationWord(*record);
  }
  if (record->isUsb == 1) {
    setVendorRequest(record, kRequestSamplingInterval, Direction::kIn);
    setVendorValue(record, static_cast<std::uint16_t>(interval));
    setVendorIndex(record, configuration);
    return sendAcknowledgedRequest(record);
  }
  const int32_t status = writeDataLatch(record, static_cast<std::uint32_t>(interval));
  if (status != KORAX_SUCCESS || configuration == 0) return status;
  return writeCommandWhenReady(record, configuration);
}

}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_SetSamplingInterval(DeviceRecord* record, int32_t interval,
                                                       int32_t samplingMode) {
  return deviceCall(record, [&] { return setSamplingInterval(record, interval, samplingMode); });
}
