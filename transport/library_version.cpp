// KORAX_GetVersion: the library's version, and the driver's as the driver reports it.
#include <cstdint>

#include "api/c_boundary.h"
#include "api/caller_memory.h"
#include "api/text_copy.h"
#include "protocol/driver_codes.h"
#include "transport/driver_services.h"

static_assert(sizeof(VersionRecord) == 168);

namespace korax {
namespace {

constexpr int32_t kTextLimit = 80;

VersionRecord libraryVersion() {
  VersionRecord version{KORAX_VERSION_MAJOR, KORAX_VERSION_MINOR, {}, {}};
  copyText(version.description, "KORAX (PCI and USB) driver for Windows OS", kTextLimit);
  copyText(version.date, "May 10, 2007", kTextLimit);
  return version;
}

// Asks the driver for its record; the defaults stay in `version` when that fails.
int32_t askDriver(const DeviceRecord* record, VersionRecord& version) {
  auto& os = platform::active();
  std::uint32_t platformId = 0;
  if (!os.versionPlatformId(platformId)) return KORAX_ERROR_VERSION_QUERY;
  if (!holdsDevice(record) || !hasDriverHandle(record)) return KORAX_ERROR_DRIVER_NOT_INSTALLED;
  if (platformId != platform::kPlatformWindows9x && platformId != platform::kPlatformNt)
    return KORAX_ERROR_VERSION_QUERY;
  VersionRecord answer = version;
  if (!os.deviceControl(record->driverHandle, driverCode(record, kPciVersion, kUsbVersion), nullptr,
                        0, &answer, sizeof answer, nullptr))
    return KORAX_ERROR_VERSION_QUERY;
  // A caller may print the texts: a driver's unterminated text must not run past the record.
  answer.description[kTextLimit - 1] = '\0';
  answer.date[kTextLimit - 1] = '\0';
  version = answer;
  return KORAX_SUCCESS;
}

int32_t getVersion(const DeviceRecord* record, VersionRecord* library, VersionRecord* driver) {
  VersionRecord version = libraryVersion();
  if (library != nullptr && !writeCaller(library, version)) return KORAX_ERROR_OUT_OF_MEMORY;
  if (driver == nullptr) return KORAX_SUCCESS;
  version.major = 0;
  version.minor = 0;
  if (!writeCaller(driver, version)) return KORAX_ERROR_OUT_OF_MEMORY;
  const int32_t status = askDriver(record, version);
  if (status != KORAX_SUCCESS) return status;
  return writeCaller(driver, version) ? KORAX_SUCCESS : KORAX_ERROR_OUT_OF_MEMORY;
}

}  // namespace
}  // namespace korax

using namespace korax;

// The library's part needs no device, so any record (a null one too) may ask for it.
extern "C" KORAX_API int32_t KORAX_GetVersion(DeviceRecord* record, VersionRecord* library,
                                              VersionRecord* driver) {
  return statusCall([&] { return getVersion(record, library, driver); });
}
