/*
 * Builds the driver names an open tries and reads the marker files and registry value that steer
 * it. Opening first settles the device type with these checks, then passes type and number to
 * driverNamesToTry and opens the names in order until one answers. No state is kept between calls.
 */
#include "transport/device_names.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/text.h"

namespace korax {
namespace {

constexpr std::uint32_t kMaxPath = 260;
constexpr std::uint32_t kRegistryBufferBytes = 276;

}  // namespace

std::string withDeviceNumber(std::string base, int deviceNumber) {
  return base + std::to_string(deviceNumber);
}

bool markerFileExists(const char* marker) {
  char directory[kMaxPath];
  const std::uint32_t length = platform::active().currentDirectory(directory, kMaxPath);
  // A length of 0 is a failure, and 260 or more leaves no room for the terminator; both count as
  // no marker.
  if (length == 0 || length >= kMaxPath) return false;
  // The whole path, terminator included, must fit the system's path limit.
  if (length + 1 + std::strlen(marker) + 1 > kMaxPath) return false;
  const std::string path = std::string(directory, length) + "\\" + marker;
  return platform::active().fileExists(path.c_str());
}

// The text is compared only after a successful query, so a missing value means no.
bool registryForcesDravik() {
  char text[kRegistryBufferBytes] = {};
  return platform::active().registryString(platform::kKoraxRegistryKey, platform::kForceDravikValue,
                                           text, sizeof text) &&
         platform::equalsIgnoringCase(text, "yes");
}

std::vector<DriverName> driverNamesToTry(std::uint32_t platformId, bool dravik, int deviceNumber,
                                         bool genericUsb) {
  // Device 0 has the bare name and device 2 gets the suffix D2, whereas the Dravik's names carry a
  // number even for device 0.
  const std::string pci = deviceNumber == 0
                              ? std::string(kPciDriverName)
                              : withDeviceNumber(std::string(kPciDriverName) + "D", deviceNumber);
  if (platformId == platform::kPlatformWindows9x && !dravik)
    return {{pci}, {kPciVxdName}};  // the VxD answers under its file name too
  if (platformId != platform::kPlatformNt) return {};
  if (!dravik) return {{pci}};
  std::vector<DriverName> names{{withDeviceNumber(kUsbDriverName, deviceNumber)}};
  if (genericUsb) names.push_back({withDeviceNumber(kGenericUsbDriverName, deviceNumber), true});
  return names;
}

}  // namespace korax
