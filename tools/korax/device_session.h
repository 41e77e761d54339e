// A device opened for one command: opened from a selector, described, and closed at the end.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"

namespace korax::cli {

// Opens the device at `selector`, prints its "device" line, runs `use` on it and closes it; a
// device that does not open is a failure (exit code 1).
template <typename Use>
int withDevice(int32_t selector, Use&& use) {
  std::vector<unsigned char> storage(static_cast<std::size_t>(KORAX_GetStructureSize()));
  auto* device = reinterpret_cast<DeviceRecord*>(storage.data());
  if (const int32_t status = KORAX_Open(device, selector); status != KORAX_SUCCESS) {
    KORAX_Close(device);
    return fail("open: " + statusText(status));
  }
  int32_t isUsb = 0, number = 0;
  KORAX_GetDeviceInfo(device, &isUsb, &number);
  std::printf("device\t%s %" PRId32 "\n", isUsb == 1 ? "Dravik" : "PCI card", number);
  const int result = use(device);
  KORAX_Close(device);
  return result;
}

}  // namespace korax::cli
