// The virtual device as a driver-endpoint plug-in (include/korax_driver.h), on the real clock:
// every driver operation takes at least the modelled time of a driver call, and the device's own
// charges (words moved, bulk transfers) are waited out, so that the library's waits counted in
// register reads last as long as on the hardware.
//
// Configured by environment variables, read once when the plug-in is first asked for its table
// (see sim/README.md): KORAX_SIM_DEVICES, KORAX_SIM_USB_FIRMWARE, KORAX_SIM_USB_BLOCKS,
// KORAX_SIM_USB_CPU, KORAX_SIM_USB_DRIVERS, KORAX_SIM_USB_LATENCY, KORAX_SIM_FIFO,
// KORAX_SIM_PROGRAM_ROM, KORAX_SIM_PCI_ROM, KORAX_SIM_PROGRAM_ROM_WORN, KORAX_SIM_PCI_ROM_WORN,
// KORAX_SIM_SERIAL, KORAX_SIM_PCI_DRIVER, KORAX_SIM_IO_BASE, KORAX_SIM_EXTERNAL_TRIGGER,
// KORAX_SIM_TRACE. A value the device cannot be makes the plug-in offer no table, with a message on
// standard error (plugin_configuration.h).
#include <cstdio>
#include <exception>
#include <memory>

#include "korax_driver.h"
#include "sim/device_host.h"
#include "sim/endpoint_plugin.h"

namespace korax::sim {
namespace {

class Plugin {
 public:
  bool configure() { return host_.configure(); }

  korax_driver_endpoint* open(const char* name, std::uint32_t* lastError) {
    std::uint32_t error = 0;
    if (auto endpoint = host_.open(name, error))
      return endpoint_plugin::handleFor(std::move(endpoint));
    *lastError = error;
    return nullptr;
  }

  bool ports(std::uint16_t port, auto&& access) {
    platform::PortEndpoint* ports = host_.portsAt(port);
    if (ports == nullptr) return false;
    access(*ports);
    return true;
  }

 private:
  DeviceHost host_;  // its trace goes to its file when the plug-in unloads (at program exit)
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
