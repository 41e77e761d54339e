// KORAX_GetDriverHandle: the open driver handle, for callers that talk to the driver themselves.
#include "api/c_boundary.h"
#include "api/caller_memory.h"
#include "api/device_record.h"

namespace korax {
namespace {

// A pointer that cannot take the handle (null, unmapped, read-only) gives 30 instead of a fault.
int32_t storeHandle(const DeviceRecord* record, void** handle) {
  return writeCaller(handle, record->driverHandle) ? KORAX_SUCCESS : KORAX_ERROR_OUT_OF_MEMORY;
}

}  // namespace
}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_GetDriverHandle(DeviceRecord* record, void** handle) {
  return deviceCall(record, [&] { return storeHandle(record, handle); });
}
