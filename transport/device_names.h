// Driver device names and the marker files and registry values that steer opening.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korax {

inline constexpr const char* kPciDriverName = "\\\\.\\KORAX";
inline constexpr const char* kPciVxdName = "\\\\.\\KORAX.VXD";
inline constexpr const char* kUsbDriverName = "\\\\.\\KORAXU";
inline constexpr const char* kGenericUsbDriverName = "\\\\.\\EZUSB-";

inline constexpr const char* kForceDravikMarker = "ForceDravik.on";
inline constexpr const char* kTestDravikMarker = "TestDravik.on";

// Appends the device number: one digit for devices 0 to 9, the decimal number beyond.
std::string withDeviceNumber(std::string base, int deviceNumber);

// Whether the marker file exists in the current directory (false when the path cannot be formed).
bool markerFileExists(const char* marker);
// Whether the registry value "ForceDravik" says "yes" (any letter case).
bool registryForcesDravik();

// One driver device name an open tries.
struct DriverName {
  std::string name;
  bool genericUsb = false;  // the generic EZ-USB driver's name (the device then takes its forms)
};

// The names an open tries, in order, for the device on the platform with this identifier. The
// generic EZ-USB name of a Dravik comes last, and only with `genericUsb` (the TestDravik marker).
// Empty where no driver name is opened: direct port access, a Dravik on 95/98, an unknown platform.
std::vector<DriverName> driverNamesToTry(std::uint32_t platformId, bool dravik, int deviceNumber,
                                         bool genericUsb);

}  // namespace korax
