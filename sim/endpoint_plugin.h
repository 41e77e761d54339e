// A platform::Endpoint behind the driver plug-in ABI (include/korax_driver.h): the handle type and
// the operations of the table, shared by the plug-ins that serve endpoints of this code base (the
// virtual device, the benchmarks' copy driver).
#pragma once

#include <cstdint>
#include <memory>

#include "korax_driver.h"
#include "platform/endpoint.h"

struct korax_driver_endpoint {
  std::unique_ptr<korax::platform::Endpoint> endpoint;
};

namespace korax::sim::endpoint_plugin {

inline korax_driver_endpoint* handleFor(std::unique_ptr<platform::Endpoint> endpoint) {
  return new korax_driver_endpoint{std::move(endpoint)};
}

inline int report(const platform::DriverResult& result, std::uint32_t* bytes,
                  std::uint32_t* lastError) {
  *bytes = result.bytes;
  if (!result.ok) *lastError = result.error;
  return result.ok ? 1 : 0;
}

inline int control(korax_driver_endpoint* e, std::uint32_t code, const void* in,
                   std::uint32_t inLength, void* out, std::uint32_t outLength, std::uint32_t* bytes,
                   std::uint32_t* lastError) {
  return report(e->endpoint->control(code, in, inLength, out, outLength), bytes, lastError);
}

inline int read(korax_driver_endpoint* e, void* buffer, std::uint32_t length, std::uint32_t* bytes,
                std::uint32_t* lastError) {
  return report(e->endpoint->read(buffer, length), bytes, lastError);
}

inline int write(korax_driver_endpoint* e, const void* buffer, std::uint32_t length,
                 std::uint32_t* bytes, std::uint32_t* lastError) {
  return report(e->endpoint->write(buffer, length), bytes, lastError);
}

inline void close(korax_driver_endpoint* e) {
  delete e;
}

}  // namespace korax::sim::endpoint_plugin
