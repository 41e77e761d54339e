// KORAX_Open: decode the selector, let a marker file or the registry force the Dravik, open the
// driver for the running platform and learn the Dravik's block size and firmware version.
#include "transport/open_device.h"

#include <cstring>
#include <string>

#include "api/c_boundary.h"
#include "platform/platform.h"
#include "protocol/usb_requests.h"
#include "transport/backends.h"
#include "transport/device_info.h"
#include "transport/device_names.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

constexpr int kDefaultIoBase = 0x3E0;

void setPorts(DeviceRecord* record, int32_t commandPort) {
  record->commandPort = commandPort;
  record->dataPort = commandPort + 4;
}

int32_t openDirectPorts(DeviceRecord* record) {
  if (record->isUsb != 0) return KORAX_ERROR_DRAVIK_NOT_SUPPORTED;
  if (record->deviceNumber != 0) return KORAX_ERROR_MULTIPLE_DEVICES;
  record->writeWords = directWriteWords;
  record->readWords = directReadWords;
  const int base = platform::active().profileInt("KORAX", "IoPortAddress", 0);
  setPorts(record, base != 0 ? base : kDefaultIoBase);
  return KORAX_SUCCESS;
}

// Opens the first of `names` that answers; the record's handle stays invalid when none does.
void openFirstName(DeviceRecord* record, const std::vector<DriverName>& names,
                   platform::OpenMode mode) {
  for (const DriverName& name : names) {
    record->driverHandle = platform::active().createFile(name.name.c_str(), mode);
    if (record->driverHandle == platform::kInvalidHandle) continue;
    if (name.genericUsb) record->transportFlags |= kGenericUsbDriver;
    return;
  }
}

int32_t openVxd(DeviceRecord* record) {
  if (record->isUsb != 0) return KORAX_ERROR_DRAVIK_NOT_SUPPORTED;
  record->writeWords = ioctlWriteWords;
  record->readWords = ioctlReadWords;
  openFirstName(record,
                driverNamesToTry(platform::kPlatformWindows9x, false, record->deviceNumber, false),
                platform::OpenMode::kDriverDeleteOnClose);
  if (record->driverHandle == platform::kInvalidHandle) return KORAX_ERROR_DRIVER_NOT_INSTALLED;
  setPorts(record, 0);
  return KORAX_SUCCESS;
}

int32_t openNtDriver(DeviceRecord* record) {
  const bool dravik = record->isUsb == 1;
  record->writeWords = streamWriteWords;
  record->readWords = streamReadWords;
  const bool generic = dravik && markerFileExists(kTestDravikMarker);
  openFirstName(record,
                driverNamesToTry(platform::kPlatformNt, dravik, record->deviceNumber, generic),
                platform::OpenMode::kDriverUnbuffered);
  if (record->driverHandle == platform::kInvalidHandle) return KORAX_ERROR_DRIVER_NOT_INSTALLED;
  setPorts(record, 0);
  return KORAX_SUCCESS;
}

}  // namespace

int32_t openTransport(DeviceRecord* record) {
  std::uint32_t platformId = 0;
  if (!platform::active().versionPlatformId(platformId)) return KORAX_ERROR_VERSION_QUERY;
  record->driverHandle = platform::kInvalidHandle;
  switch (platformId) {
    case platform::kPlatformWin32s:
      return openDirectPorts(record);
    case platform::kPlatformWindows9x:
      return openVxd(record);
    case platform::kPlatformNt:
      return openNtDriver(record);
    default:
      // No back-end exists for an unknown platform: refuse rather than leave the slots empty.
      return KORAX_ERROR_VERSION_QUERY;
  }
}

namespace {

int32_t openDevice(DeviceRecord* record, int32_t selector) {
  std::memset(static_cast<void*>(record), 0, kDeviceRecordSize);
  // No driver is open until openTransport opens one, also when the open is refused before it.
  record->driverHandle = platform::kInvalidHandle;
  record->isUsb = selectorType(selector);
  record->deviceNumber = selectorNumber(selector);
  if (record->isUsb != 1 && (markerFileExists(kForceDravikMarker) || registryForcesDravik()))
    record->isUsb = 1;
  // Only the PCI card and the Dravik exist; another type would take half of each path.
  if (record->isUsb != 0 && record->isUsb != 1) return KORAX_ERROR_MODEL_VARIANT;
  const int32_t status = openTransport(record);
  if (status != KORAX_SUCCESS || record->isUsb != 1) return status;

  record->vendorRequest = VendorRequestBlock{};
  record->vendorRequest.requestType = 2;
  setVendorRequest(record, kRequestDefault, Direction::kIn);
  return readUsbSettings(record);
}

}  // namespace
}  // namespace korax

extern "C" KORAX_API int32_t KORAX_Open(DeviceRecord* record, int32_t selector) {
  using namespace korax;
  if (record == nullptr) return kNoDeviceStatus;
  const int32_t status = statusCall([&] { return openDevice(record, selector); });
  // A failed open keeps what it chose: with a back-end in the slots, later calls reach the driver
  // (a Dravik held in reset can still be loaded; a handle that never opened fails in the driver
  // call). Only slots that no back-end filled get the closed-device form, so that no call runs
  // through an empty slot.
  if (status != KORAX_SUCCESS && !wasOpened(record)) useClosedTransport(record);
  return status;
}
