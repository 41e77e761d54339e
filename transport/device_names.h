// Driver device names and the marker files and registry values that steer opening.
#pragma once

#include <string>

namespace korax {

inline constexpr const char* kPciDriverName = "\\\\.\\KORAX";
inline constexpr const char* kPciVxdName = "\\\\.\\KORAX.VXD";
inline constexpr const char* kUsbDriverName = "\\\\.\\KORAXU";
inline constexpr const char* kGenericUsbDriverName = "\\\\.\\EZUSB-";

inline constexpr const char* kForceDravikMarker = "ForceDravik.on";
inline constexpr const char* kTestDravikMarker = "TestDravik.on";
inline constexpr const char* kForceDravikValue = "ForceDravik";

// Appends the device number: one digit for devices 0 to 9, the decimal number beyond.
std::string withDeviceNumber(std::string base, int deviceNumber);

// Whether the marker file exists in the current directory (false when the path cannot be formed).
bool markerFileExists(const char* marker);

}  // namespace korax
