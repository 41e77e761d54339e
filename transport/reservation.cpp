// KORAX_Reserve and KORAX_Release: the driver's hold on the device for one handle.
#include <cstdint>

#include "api/c_boundary.h"
#include "api/caller_memory.h"
#include "protocol/driver_codes.h"
#include "transport/driver_services.h"

namespace korax {
namespace {

constexpr std::uint32_t kErrorBusy = 170;  // another handle holds the device

// No handle test first: without a driver (Win32s) the operation fails and says so.
bool sendService(DeviceRecord* record, std::uint32_t pci, std::uint32_t usb) {
  return platform::active().deviceControl(record->driverHandle, driverCode(record, pci, usb),
                                          nullptr, 0, nullptr, 0, nullptr);
}

// `busy` is optional; one that cannot be written is found before the driver is asked, so that a
// reservation is never made that the caller cannot learn of.
int32_t reserve(DeviceRecord* record, int32_t* busy) {
  if (busy != nullptr && !writeCaller(busy, int32_t{0})) return KORAX_ERROR_OUT_OF_MEMORY;
  if (sendService(record, kPciReserve, kUsbReserve)) return KORAX_SUCCESS;
  if (platform::active().lastError() != kErrorBusy) return KORAX_ERROR_RESERVE;
  if (busy != nullptr) *busy = 1;  // written just above
  return KORAX_SUCCESS;
}

int32_t release(DeviceRecord* record) {
  return sendService(record, kPciRelease, kUsbRelease) ? KORAX_SUCCESS : KORAX_ERROR_RELEASE;
}

}  // namespace
}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_Reserve(DeviceRecord* record, int32_t* busy) {
  return deviceCall(record, [&] { return reserve(record, busy); });
}

extern "C" KORAX_API int32_t KORAX_Release(DeviceRecord* record) {
  return deviceCall(record, [&] { return release(record); });
}
