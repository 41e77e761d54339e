// KORAX_Close: stop the device when the driver grants it, then close the driver handle.
#include "api/c_boundary.h"
#include "api/device_record.h"
#include "protocol/driver_codes.h"
#include "transport/backends.h"
#include "transport/register_transport.h"
#include "transport/shutdown_words.h"

namespace korax {
namespace {

// Best effort: the device is being let go, so no step's status can change the outcome.
void stopDevice(DeviceRecord* record) {
  if (record->readyLight != 0) {
    waitReady(record);
    record->readyLight = 0;
    writeRegister(record, record->commandPort, kConfigurationAllClear);
    waitReady(record);
  }
  writeShutdownWords(record);
}

int32_t closeDevice(DeviceRecord* record) {
  auto& os = platform::active();
  std::uint32_t reserveCount = kNoDeviceReserveCount;
  // Without a handle (the direct-port platform, a failed open, a second close) the reserve
  // operation could only fail: it is not sent.
  if (record->driverHandle == platform::kInvalidHandle) {
    useClosedTransport(record);
    return static_cast<int32_t>(reserveCount);
  }
  const std::uint32_t reserve = record->isUsb == 1 ? kUsbReserve : kPciReserve;
  const bool granted =
      os.deviceControl(record->driverHandle, reserve, nullptr, 0, nullptr, 0, &reserveCount);
  if (granted && reserveCount == 1 && (record->transportFlags & kGenericUsbDriver) == 0 &&
      holdsDevice(record))
    stopDevice(record);
  os.closeHandle(record->driverHandle);
  // A second close must not reach a handle value the system may since have given to another.
  record->driverHandle = platform::kInvalidHandle;
  useClosedTransport(record);
  return static_cast<int32_t>(reserveCount);
}

}  // namespace
}  // namespace korax

extern "C" KORAX_API int32_t KORAX_Close(DeviceRecord* record) {
  using namespace korax;
  if (!wasOpened(record)) return kNoDeviceReserveCount;
  return guardedCall(kNoDeviceReserveCount, [&] { return closeDevice(record); });
}
