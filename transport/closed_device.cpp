// The closed-device form of the transfer slots, and the record checks of the C boundary.
#include "transport/backends.h"
#include "transport/c_boundary.h"

namespace korax {

int32_t closedWriteWords(DeviceRecord*, int32_t, int32_t, const uint16_t*) {
  return kNoDeviceStatus;
}

int32_t closedReadWords(DeviceRecord*, int32_t, int32_t, uint16_t*) {
  return kNoDeviceStatus;
}

void useClosedTransport(DeviceRecord* record) {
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
