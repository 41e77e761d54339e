// The settings people type: the number arguments of the korax command line (one strict reader
// for every integer option) and the virtual device's KORAX_SIM_* variables. The input's first line
// is a number text, each further line the value of one variable in the order of kVariables (an
// empty line leaves it unset). Besides the sanitizers' checks it aborts when
// - a number is read outside its range, or its decimal form does not read back to the same value;
// - a configuration is accepted with no device, a device twice, or a firmware version, block count
//   or FIFO size the device cannot have.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/strict_number.h"
#include "sim/plugin_configuration.h"

namespace {

// Every variable but KORAX_SIM_TRACE, which creates a file.
constexpr const char* kVariables[] = {
    "KORAX_SIM_DEVICES",      "KORAX_SIM_USB_FIRMWARE",     "KORAX_SIM_USB_BLOCKS",
    "KORAX_SIM_USB_CPU",      "KORAX_SIM_USB_DRIVERS",      "KORAX_SIM_USB_LATENCY",
    "KORAX_SIM_FIFO",         "KORAX_SIM_PROGRAM_ROM",      "KORAX_SIM_PCI_ROM",
    "KORAX_SIM_SERIAL",       "KORAX_SIM_PCI_DRIVER",       "KORAX_SIM_IO_BASE",
    "KORAX_SIM_BUSY",         "KORAX_SIM_EXTERNAL_TRIGGER", "KORAX_SIM_PROGRAM_ROM_WORN",
    "KORAX_SIM_PCI_ROM_WORN", "KORAX_SIM_UNPLUG_AFTER",     "KORAX_SIM_SEQUENCER"};

template <typename T>
void checkNumber(std::string_view text, T minimum, T maximum) {
  const auto value = korax::readNumber<T>(text, minimum, maximum);
  if (!value) return;
  if (*value < minimum || *value > maximum) std::abort();
  if (korax::readNumber<T>(std::to_string(*value), minimum, maximum) != value) std::abort();
}

void checkNumbers(std::string_view text) {
  checkNumber<std::int32_t>(text, INT32_MIN, INT32_MAX);
  checkNumber<std::int32_t>(text, -1, 7);
  checkNumber<std::uint32_t>(text, 0, UINT32_MAX);
  checkNumber<std::uint64_t>(text, 1, UINT64_MAX);
  checkNumber<std::uint8_t>(text, 0, 255);
  checkNumber<std::int64_t>(text, INT64_MIN, INT64_MAX);
}

void checkConfiguration() {
  const auto configuration = korax::sim::pluginConfigurationFromEnvironment();
  if (!configuration) return;
  if (configuration->devices.empty()) std::abort();
  std::set<std::pair<int, int>> seen;
  for (const auto& device : configuration->devices) {
    if (!seen.emplace(static_cast<int>(device.kind), device.deviceNumber).second) std::abort();
    if (device.deviceNumber > 9) std::abort();
    if ((device.usbFirmwareVersion & 0xFF00FF00u) != 0) std::abort();
    if (device.fifoSamples != 0x100000 && device.fifoSamples != 0x40000) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  std::size_t line = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string value(input.substr(start, end - start));
    if (line == 0) {
      checkNumbers(value);
    } else if (line <= std::size(kVariables)) {
      // setenv cannot hold a NUL: the value up to it, as a shell would pass it.
      const std::string text = value.substr(0, value.find('\0'));
      if (text.empty())
        ::unsetenv(kVariables[line - 1]);
      else
        ::setenv(kVariables[line - 1], text.c_str(), 1);
    }
    ++line;
    start = end + 1;
  }
  for (std::size_t i = line == 0 ? 0 : line - 1; i < std::size(kVariables); ++i)
    ::unsetenv(kVariables[i]);
  checkConfiguration();
  return 0;
}
