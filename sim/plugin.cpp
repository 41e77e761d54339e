// The virtual device as a driver-endpoint plug-in (include/korax_driver.h), on the real clock:
// every driver operation takes at least the modelled time of a driver call, and the device's own
// charges (words moved, bulk transfers) are waited out, so that the library's waits counted in
// register reads last as long as on the hardware.
//
// Configured by environment variables, read once when the plug-in is first asked for its table
// (see sim/README.md): KORAX_SIM_DEVICES, KORAX_SIM_USB_FIRMWARE, KORAX_SIM_USB_BLOCKS,
// KORAX_SIM_USB_DRIVERS, KORAX_SIM_USB_LATENCY, KORAX_SIM_FIFO, KORAX_SIM_PROGRAM_ROM,
// KORAX_SIM_PCI_ROM, KORAX_SIM_SERIAL, KORAX_SIM_PCI_DRIVER, KORAX_SIM_IO_BASE,
// KORAX_SIM_EXTERNAL_TRIGGER, KORAX_SIM_TRACE. A value the device cannot be makes the plug-in
// offer no table, with a message on standard error (plugin_configuration.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "korax_driver.h"
#include "platform/clock.h"
#include "platform/hosted_platform.h"
#include "sim/endpoint_plugin.h"
#include "sim/plugin_configuration.h"
#include "sim/virtual_device.h"

namespace korax::sim {
namespace {

// An endpoint of the device whose every operation first takes the time of a driver call.
class PacedEndpoint final : public platform::Endpoint {
 public:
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

class Plugin {
 public:
  bool configure() {
    auto configuration = pluginConfigurationFromEnvironment();
    if (!configuration) return false;
    for (const VirtualDeviceOptions& options : configuration->devices)
      devices_.push_back(std::make_unique<VirtualDevice>(options, clock_));
    trace_ = configuration->devices.front().trace;
    tracePath_ = std::move(configuration->tracePath);
    traceFile_ = std::move(configuration->traceFile);
    return true;
  }

  // The trace goes to its file when the plug-in unloads (at program exit: once loaded it stays).
  ~Plugin() {
    if (!traceFile_) return;
    const std::string text = trace_->text();
    const bool written = std::fwrite(text.data(), 1, text.size(), traceFile_.get()) == text.size();
    if (std::fclose(traceFile_.release()) != 0 || !written)
      std::fprintf(stderr,
                   "korax-sim-plugin: KORAX_SIM_TRACE=\"%s\": writing the trace failed: %s\n",
                   tracePath_.c_str(), std::strerror(errno));
  }

  korax_driver_endpoint* open(const char* name, std::uint32_t* lastError) {
    std::uint32_t error = platform::kErrorFileNotFound;
    for (const auto& device : devices_) {
      std::uint32_t deviceError = 0;
      if (auto endpoint = device->provider()->open(name, deviceError))
        return endpoint_plugin::handleFor(
            std::make_unique<PacedEndpoint>(std::move(endpoint), *clock_));
      if (deviceError != platform::kErrorFileNotFound) error = deviceError;
    }
    *lastError = error;
    return nullptr;
  }

  bool ports(std::uint16_t port, auto&& access) {
    clock_->charge(platform::kDriverCallMicroseconds);
    for (const auto& device : devices_) {
      const platform::PortAttachment at = device->portAttachment();
      if (device->options().kind == DeviceKind::kPciCard && port >= at.base &&
          port - at.base < at.span) {
        access(*at.endpoint);
        return true;
      }
    }
    return false;
  }

 private:
  std::shared_ptr<platform::Clock> clock_ = std::make_shared<platform::PacedClock>();
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
  std::shared_ptr<Trace> trace_;
  std::string tracePath_;
  std::unique_ptr<std::FILE, FileCloser> traceFile_;
};

Plugin* thePlugin = nullptr;

korax_driver_endpoint* openEndpoint(void*, const char* name, std::uint32_t* lastError) {
  return thePlugin->open(name, lastError);
}

int portRead(void*, std::uint16_t port, std::uint16_t* words, std::uint32_t count) {
  return thePlugin->ports(port, [&](platform::PortEndpoint& p) { p.readWords(port, words, count); })
             ? 1
             : 0;
}

int portWrite(void*, std::uint16_t port, const std::uint16_t* words, std::uint32_t count) {
  return thePlugin->ports(port,
                          [&](platform::PortEndpoint& p) { p.writeWords(port, words, count); })
             ? 1
             : 0;
}

const korax_driver_plugin_ops kOperations = {KORAX_DRIVER_ABI_VERSION,
                                             nullptr,
                                             openEndpoint,
                                             endpoint_plugin::control,
                                             endpoint_plugin::read,
                                             endpoint_plugin::write,
                                             endpoint_plugin::close,
                                             portRead,
                                             portWrite};

}  // namespace
}  // namespace korax::sim

extern "C" __attribute__((visibility("default"))) const korax_driver_plugin_ops*
korax_driver_plugin(void) {
  using namespace korax::sim;
  // Configured once, also when several threads ask first at the same time.
  static const std::unique_ptr<Plugin> plugin = []() -> std::unique_ptr<Plugin> {
    try {
      auto configured = std::make_unique<Plugin>();
      if (!configured->configure()) return nullptr;
      thePlugin = configured.get();
      return configured;
    } catch (const std::exception& error) {  // no exception crosses into the loading program
      std::fprintf(stderr, "korax-sim-plugin: cannot configure the device: %s\n", error.what());
      return nullptr;
    }
  }();
  return plugin ? &kOperations : nullptr;
}
