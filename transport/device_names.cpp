#include "transport/device_names.h"

#include <cstring>

#include "platform/platform.h"

namespace korax {
namespace {

constexpr std::uint32_t kMaxPath = 260;

}  // namespace

std::string withDeviceNumber(std::string base, int deviceNumber) {
  return base + std::to_string(deviceNumber);
}

bool markerFileExists(const char* marker) {
  char directory[kMaxPath];
  const std::uint32_t length = platform::active().currentDirectory(directory, kMaxPath);
  if (length == 0 || length >= kMaxPath) return false;
  // The whole path, terminator included, must fit the system's path limit.
  if (length + 1 + std::strlen(marker) + 1 > kMaxPath) return false;
  const std::string path = std::string(directory, length) + "\\" + marker;
  return platform::active().fileExists(path.c_str());
}

}  // namespace korax
