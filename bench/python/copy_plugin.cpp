// The copy driver of bench/acquisition as a driver plug-in (include/korax_driver.h), so that a
// program that only loads libkorax (a Python interpreter) can open a device that answers at once:
// every read copies from a prepared block, every write into a sink, nothing else happens.
#include <cstdint>
#include <memory>

#include "acquisition/copy_driver.h"
#include "korax_driver.h"
#include "sim/endpoint_plugin.h"

namespace {

using namespace korax::sim;

constexpr std::size_t kLargestTransfer = 1 << 20;  // bytes: 512K samples
constexpr std::uint32_t kDravikFirmware = 0x60000;

korax_driver_endpoint* open(void*, const char* name, std::uint32_t* lastError) {
  static korax::bench::CopyDriver driver(kLargestTransfer,
                                         korax::bench::dravikInformation(8, kDravikFirmware));
  std::uint32_t error = 0;
  auto endpoint = driver.open(name, error);
  if (!endpoint) {
    *lastError = error;
    return nullptr;
  }
  return endpoint_plugin::handleFor(std::move(endpoint));
}

const korax_driver_plugin_ops kOperations = {KORAX_DRIVER_ABI_VERSION,
                                             nullptr,
                                             open,
                                             endpoint_plugin::control,
                                             endpoint_plugin::read,
                                             endpoint_plugin::write,
                                             endpoint_plugin::close,
                                             nullptr,
                                             nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const korax_driver_plugin_ops*
korax_driver_plugin(void) {
  return &kOperations;
}
