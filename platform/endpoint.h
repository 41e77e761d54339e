// Driver endpoints: what a driver device name resolves to on the hosted platform.
//
// An Endpoint is one open handle on a driver device: it answers device control, read and write the
// way the KORAX PCI driver, the KORAX USB driver or the generic EZ-USB driver would. The virtual
// device provides endpoints; a test may attach its own; a plug-in shared object may provide them
// through the C ABI of korax_driver.h. A PortEndpoint answers the 16-bit port string instructions
// of the direct-port back-end at an I/O base.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace korax::platform {

// Outcome of one driver operation, as the Windows calls report it.
struct DriverResult {
  bool ok = true;
  std::uint32_t bytes = 0;  // bytes returned (device control) or moved (read, write)
  std::uint32_t error = 0;  // the last-error value when !ok
};

inline DriverResult driverSuccess(std::uint32_t bytes) {
  return {true, bytes, 0};
}
inline DriverResult driverFailure(std::uint32_t error, std::uint32_t bytes = 0) {
  return {false, bytes, error};
}

// Last-error values the endpoints use.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorBusy = 170;
inline constexpr std::uint32_t kErrorInvalidFunction = 1;

class Endpoint {
 public:
  virtual ~Endpoint() = default;
  // Device control with a driver code. `in`/`out` may be null with length 0. Must not block for
  // longer than the device operation takes. On success `bytes` is the count the driver reports.
  virtual DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength,
                               void* out, std::uint32_t outLength) = 0;
  // File read and write (the NT-family PCI driver's word transfers).
  virtual DriverResult read(void* buffer, std::uint32_t length) = 0;
  virtual DriverResult write(const void* buffer, std::uint32_t length) = 0;
};

class EndpointProvider {
 public:
  virtual ~EndpointProvider() = default;
  // Opens the driver device `name` (for example "\\.\KORAXD2"). Returns null and sets `error`
  // (kErrorFileNotFound when this provider has no device of that name) on failure.
  virtual std::unique_ptr<Endpoint> open(std::string_view name, std::uint32_t& error) = 0;
};

// 16-bit port string I/O of the direct-port back-end. Never fails: an unclaimed port reads 0xFFFF.
class PortEndpoint {
 public:
  virtual ~PortEndpoint() = default;
  virtual void readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) = 0;
  virtual void writeWords(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) = 0;
};

}  // namespace korax::platform
