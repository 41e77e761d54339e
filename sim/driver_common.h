// What the virtual PCI and USB drivers share: the guarded operation (one at a time, faults first),
// the version record and the memory service.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/endpoint.h"
#include "sim/device_core.h"

namespace korax::sim {

// The fault key of a device control (the vendor request code for 0x222059).
OperationKey controlKey(std::uint32_t code, const void* in, std::uint32_t inLength);

// Runs `operation` under the device's lock unless a fault fails it first; a fault may also cut the
// count it reports.
template <typename Operation>
platform::DriverResult guarded(DeviceCore& core, const OperationKey& key, Operation&& operation) {
  std::lock_guard lock(core.mutex);
  if (core.faults.unplugged(core.clock->nowMicroseconds()))
    return platform::driverFailure(Faults::kUnpluggedError);
  const auto strike = core.faults.check(key);
  if (strike && strike->effect == FaultEffect::kFail) return platform::driverFailure(strike->error);
  platform::DriverResult result = operation();
  if (strike && result.ok) result.bytes = Faults::shortCount(result.bytes);
  return result;
}

// One open handle of a virtual driver. Its device controls run under the device's lock, faults
// first; closing it gives up a reservation it holds.
class DriverEndpoint : public platform::Endpoint {
 public:
  explicit DriverEndpoint(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}
  ~DriverEndpoint() override {
    std::lock_guard lock(core_->mutex);
    core_->reservation.release(holder());
  }

  platform::DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength,
                                 void* out, std::uint32_t outLength) final {
    return guarded(*core_, controlKey(code, in, inLength),
                   [&] { return answer(code, in, inLength, out, outLength); });
  }

 protected:
  // The driver's answer to one device control, under the lock.
  virtual platform::DriverResult answer(std::uint32_t code, const void* in, std::uint32_t inLength,
                                        void* out, std::uint32_t outLength) = 0;
  // Who holds a reservation made through this handle.
  const void* holder() const { return this; }

  std::shared_ptr<DeviceCore> core_;
};

// The 168-byte version record: major, minor, description (80), date (80).
platform::DriverResult answerVersion(void* out, std::uint32_t outLength, std::int32_t major,
                                     std::int32_t minor, const char* description);
// Driver memory: a fixed bus address for 1 byte to 4 MiB, 0 (none) otherwise.
platform::DriverResult answerAllocate(const void* in, std::uint32_t inLength, void* out,
                                      std::uint32_t outLength);
// Reserve and release on behalf of one handle.
platform::DriverResult answerReserve(DeviceCore& core, const void* handle);
platform::DriverResult answerRelease(DeviceCore& core, const void* handle);

}  // namespace korax::sim
