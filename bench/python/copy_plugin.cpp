// The copy driver of bench/acquisition as a driver plug-in (include/korax_driver.h), so that a
// program that only loads libkorax (a Python interpreter) can open a device that answers at once:
// every read copies from a prepared block, every write into a sink, nothing else happens.
#include <cstdint>
#include <memory>

#include "acquisition/copy_driver.h"
#include "korax_driver.h"

struct korax_driver_endpoint {
  std::unique_ptr<korax::platform::Endpoint> endpoint;
};

namespace {

using korax::platform::DriverResult;

constexpr std::size_t kLargestTransfer = 1 << 20;  // bytes: 512K samples
constexpr std::uint32_t kDravikFirmware = 0x60000;

korax::bench::CopyDriver& driver() {
  static korax::bench::CopyDriver copy(kLargestTransfer,
                                       korax::bench::dravikInformation(8, kDravikFirmware));
  return copy;
}

int report(const DriverResult& result, std::uint32_t* bytes, std::uint32_t* lastError) {
  *bytes = result.bytes;
  if (!result.ok) *lastError = result.error;
  return result.ok ? 1 : 0;
}

korax_driver_endpoint* open(void*, const char* name, std::uint32_t* lastError) {
  std::uint32_t error = 0;
  auto endpoint = driver().open(name, error);
  if (!endpoint) {
    *lastError = error;
    return nullptr;
  }
  return new korax_driver_endpoint{std::move(endpoint)};
}

int control(korax_driver_endpoint* e, std::uint32_t code, const void* in, std::uint32_t inLength,
            void* out, std::uint32_t outLength, std::uint32_t* bytes, std::uint32_t* lastError) {
  return report(e->endpoint->control(code, in, inLength, out, outLength), bytes, lastError);
}

int read(korax_driver_endpoint* e, void* buffer, std::uint32_t length, std::uint32_t* bytes,
         std::uint32_t* lastError) {
  return report(e->endpoint->read(buffer, length), bytes, lastError);
}

int write(korax_driver_endpoint* e, const void* buffer, std::uint32_t length, std::uint32_t* bytes,
          std::uint32_t* lastError) {
  return report(e->endpoint->write(buffer, length), bytes, lastError);
}

void close(korax_driver_endpoint* e) {
  delete e;
}

const korax_driver_plugin_ops kOperations = {
    KORAX_DRIVER_ABI_VERSION, nullptr, open, control, read, write, close, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const korax_driver_plugin_ops*
korax_driver_plugin(void) {
  return &kOperations;
}
