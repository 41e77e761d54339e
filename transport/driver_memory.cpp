// KORAX_AllocateMemory and KORAX_FreeMemory: memory the driver allocates, passed through.
#include <cstdint>

#include "api/c_boundary.h"
#include "api/caller_memory.h"
#include "protocol/driver_codes.h"
#include "transport/driver_services.h"

namespace korax {

// The order of the checks decides which status the caller sees: a failed version query hides a
// missing handle, and a missing handle hides an unsupported platform.
int32_t memoryServiceAvailable(const DeviceRecord* record) {
  std::uint32_t platformId = 0;
  if (!platform::active().versionPlatformId(platformId)) return KORAX_ERROR_VERSION_QUERY;
  if (!hasDriverHandle(record)) return KORAX_ERROR_DRIVER_NOT_INSTALLED;
  if (platformId != platform::kPlatformWindows9x && platformId != platform::kPlatformNt)
    return KORAX_ERROR_NOT_IMPLEMENTED;
  return KORAX_SUCCESS;
}

namespace {

// Sends the size to the driver unchanged and returns the 32-bit address it answers with. The
// caller's pointer is tested before the request and written only after it.
int32_t allocate(DeviceRecord* record, int32_t size, std::uint32_t* address) {
  if (const int32_t status = memoryServiceAvailable(record); status != KORAX_SUCCESS) return status;
  // Checked before the driver is asked, so that an address that cannot be stored does not leave
  // the driver holding memory nobody knows of.
  if (!callerRangeWritable(address, sizeof *address)) return KORAX_ERROR_OUT_OF_MEMORY;
  // Starting from 0 means that a driver which succeeds without filling in an address is reported
  // as out of memory.
  std::uint32_t allocated = 0;
  if (!platform::active().deviceControl(record->driverHandle,
                                        driverCode(record, kPciAllocate, kUsbAllocate), &size,
                                        sizeof size, &allocated, sizeof allocated, nullptr))
    return KORAX_ERROR_NOT_IMPLEMENTED;
  if (!writeCaller(address, allocated)) return KORAX_ERROR_OUT_OF_MEMORY;
  // By now a zero address has been stored as well, so the caller finds 0 in its variable along
  // with the error status.
  return allocated == 0 ? KORAX_ERROR_OUT_OF_MEMORY : KORAX_SUCCESS;
}

// The request carries neither an address nor a size, so which memory is released is up to the
// driver. The same checks as for allocating come first, so a record without a handle gets their
// status and nothing is sent.
int32_t freeMemory(DeviceRecord* record) {
  if (const int32_t status = memoryServiceAvailable(record); status != KORAX_SUCCESS) return status;
  return platform::active().deviceControl(record->driverHandle,
                                          driverCode(record, kPciFree, kUsbFree), nullptr, 0,
                                          nullptr, 0, nullptr)
             ? KORAX_SUCCESS
             : KORAX_ERROR_NOT_IMPLEMENTED;
}

}  // namespace
}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_AllocateMemory(DeviceRecord* record, int32_t size,
                                                  uint32_t* address) {
  return deviceCall(record, [&] { return allocate(record, size, address); });
}

extern "C" KORAX_API int32_t KORAX_FreeMemory(DeviceRecord* record) {
  return deviceCall(record, [&] { return freeMemory(record); });
}
