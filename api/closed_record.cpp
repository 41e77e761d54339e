// The closed-device form of the transfer slots, and the record checks of the C boundary.
#include "api/c_boundary.h"
#include "api/device_record.h"

namespace korax {
namespace {

int32_t closedWriteWords(DeviceRecord*, int32_t, int32_t, const uint16_t*) {
  return kNoDeviceStatus;
}

int32_t closedReadWords(DeviceRecord*, int32_t, int32_t, uint16_t*) {
  return kNoDeviceStatus;
}

}  // namespace

void useClosedTransport(DeviceRecord* record) noexcept {
  record->writeWords = closedWriteWords;
  record->readWords = closedReadWords;
}

bool wasOpened(const DeviceRecord* record) noexcept {
  return record != nullptr && record->writeWords != nullptr && record->readWords != nullptr;
}

bool holdsDevice(const DeviceRecord* record) noexcept {
  return wasOpened(record) && record->writeWords != closedWriteWords &&
         record->readWords != closedReadWords;
}

}  // namespace korax
