/*
 * Makes the configured virtual devices, hands out their endpoints by driver name or by port, and
 * writes the trace when the host is destroyed. Until configure has succeeded the device list is
 * empty, so open and portsAt find nothing. An endpoint from open charges the driver-call time on
 * each operation through its wrapper, while portsAt charges it once per lookup and returns the
 * device's own endpoint.
 */
#include "sim/device_host.h"

#include <cerrno>
#include <cstring>

namespace korax::sim {
namespace {

// An endpoint of the device whose every operation first takes the time of a driver call.
class PacedEndpoint final : public platform::Endpoint {
 public:
  // The clock is borrowed, not owned, so it must outlive the endpoint.
  PacedEndpoint(std::unique_ptr<platform::Endpoint> inner, platform::Clock& clock)
      : inner_(std::move(inner)), clock_(clock) {}
  platform::DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength,
                                 void* out, std::uint32_t outLength) override {
    clock_.charge(platform::kDriverCallMicroseconds);
    return inner_->control(code, in, inLength, out, outLength);
  }
  platform::DriverResult read(void* buffer, std::uint32_t length) override {
    clock_.charge(platform::kDriverCallMicroseconds);
    return inner_->read(buffer, length);
  }
  platform::DriverResult write(const void* buffer, std::uint32_t length) override {
    clock_.charge(platform::kDriverCallMicroseconds);
    return inner_->write(buffer, length);
  }

 private:
  std::unique_ptr<platform::Endpoint> inner_;
  platform::Clock& clock_;
};

}  // namespace

bool DeviceHost::configure() {
  auto configuration = pluginConfigurationFromEnvironment();
  if (!configuration) return false;
  // Each device's options are copied so that the shared modelled clock can be added before the
  // device is made.
  for (VirtualDeviceOptions options : configuration->devices) {
    options.romClock = modelledClock_;
    devices_.push_back(std::make_unique<VirtualDevice>(options, clock_));
  }
  trace_ = configuration->devices.front().trace;
  tracePath_ = std::move(configuration->tracePath);
  traceFile_ = std::move(configuration->traceFile);
  return true;
}

DeviceHost::~DeviceHost() {
  if (!traceFile_) return;
  const std::string text = trace_->text();
  const bool written = std::fwrite(text.data(), 1, text.size(), traceFile_.get()) == text.size();
  // fclose stands first in the condition so that the file is closed even after a short write, and
  // release() keeps the unique_ptr from closing it a second time.
  if (std::fclose(traceFile_.release()) != 0 || !written)
    std::fprintf(stderr, "korax-sim-plugin: KORAX_SIM_TRACE=\"%s\": writing the trace failed: %s\n",
                 tracePath_.c_str(), std::strerror(errno));
}

std::unique_ptr<platform::Endpoint> DeviceHost::open(std::string_view name,
                                                     std::uint32_t& lastError) {
  lastError = platform::kErrorFileNotFound;
  for (const auto& device : devices_) {
    std::uint32_t deviceError = 0;
    if (auto endpoint = device->provider()->open(name, deviceError))
      return std::make_unique<PacedEndpoint>(std::move(endpoint), *modelledClock_);
    // A device that knows the name but refuses it gives a more telling error than "not found", so
    // its error is the one reported when no device opens.
    if (deviceError != platform::kErrorFileNotFound) lastError = deviceError;
  }
  return nullptr;
}

std::vector<std::string> DeviceHost::deviceNames() const {
  std::vector<std::string> names;
  for (const auto& device : devices_) {
    const auto own = device->deviceNames();
    names.insert(names.end(), own.begin(), own.end());
  }
  return names;
}

platform::PortEndpoint* DeviceHost::portsAt(std::uint16_t port) {
  modelledClock_->charge(platform::kDriverCallMicroseconds);
  for (const auto& device : devices_) {
    const platform::PortAttachment at = device->portAttachment();
    if (device->options().kind == DeviceKind::kPciCard && port >= at.base &&
        port - at.base < at.span)
      return at.endpoint.get();
  }
  return nullptr;
}

}  // namespace korax::sim
