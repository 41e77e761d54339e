// KORAX_GetStructureSize: the bytes a caller allocates for one device record.
#include "api/c_boundary.h"
#include "api/device_record.h"

extern "C" KORAX_API int32_t KORAX_GetStructureSize(void) {
  return korax::guardedCall(kDeviceRecordSize, [] { return kDeviceRecordSize; });
}
