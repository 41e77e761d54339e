// load_hex_file FILE: loads a firmware text through KORAX_LoadUSB into a virtual Dravik (on the
// virtual clock) and prints each segment the library downloaded, from the wire trace, with the
// bytes the Dravik's memory then holds there: "ADDRESS LENGTH HEXBYTES", addresses in decimal.
// The exit status is KORAX_LoadUSB's result (2 when the file cannot be read).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "korax.h"
#include "platform/hosted_platform.h"
#include "sim/virtual_device.h"

int main(int argc, char** argv) {
  using namespace korax;
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in && !in.eof()) return 2;

  auto clock = std::make_shared<platform::VirtualClock>();
  sim::VirtualDeviceOptions options;
  options.kind = sim::DeviceKind::kDravik;
  sim::VirtualDevice device(options, clock);
  platform::HostedConfig config;
  config.clock = clock;
  config.currentDirectory = "/nonexistent/korax-test";
  device.attach(config);
  platform::HostedPlatform hosted(config);
  platform::ScopedServices scoped(hosted);
  std::string storage(16500, '\0');
  auto* record = reinterpret_cast<DeviceRecord*>(storage.data());
  if (KORAX_Open(record, KORAX_SELECTOR_DRAVIK(0)) != KORAX_SUCCESS) return 2;
  device.trace().clear();

  const int32_t status = KORAX_LoadUSB(record, static_cast<int32_t>(text.size()), text.data());
  for (const std::string& line : device.trace().lines()) {
    unsigned address = 0, length = 0;
    if (std::sscanf(line.c_str(), "download %u: %u bytes", &address, &length) != 2) continue;
    std::printf("%u %u ", address, length);
    for (unsigned i = 0; i < length; ++i)
      std::printf("%02x", device.firmware()->memoryByte(static_cast<std::uint16_t>(address + i)));
    std::printf("\n");
  }
  return status;
}
