// The virtual devices of a process that serves them to programs on the real clock: the driver
// plug-in (sim/plugin.cpp) and the relay of the Windows test driver (windows/driver/relay.cpp).
//
// Configured from the KORAX_SIM_* environment variables (plugin_configuration.h). Every driver
// operation takes at least the modelled time of a driver call, and the device's own charges (words
// moved, bulk transfers) are waited out, so that the library's waits counted in register reads last
// as long as on the hardware. The ROM chips time their windows on the modelled clock
// (sim/modelled_clock.h), so that a loaded machine does not make a ROM write fail. The trace, when
// asked for, is written when the host is destroyed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/endpoint.h"
#include "platform/trace.h"
#include "sim/modelled_clock.h"
#include "sim/plugin_configuration.h"
#include "sim/virtual_device.h"

namespace korax::sim {

class DeviceHost {
 public:
  // Reads the configuration; false (with the reason on standard error) when it is refused.
  bool configure();
  ~DeviceHost();

  // Opens the driver device `name` on whichever device answers it, paced; null with `lastError`
  // set when none does.
  std::unique_ptr<platform::Endpoint> open(std::string_view name, std::uint32_t& lastError);

  // The driver device names the devices answer, e.g. "\\.\KORAX" and "\\.\KORAXU0".
  std::vector<std::string> deviceNames() const;

  // The port endpoint of the PCI card whose ports include `port`, or null.
  platform::PortEndpoint* portsAt(std::uint16_t port);

 private:
  std::shared_ptr<platform::Clock> clock_ = std::make_shared<platform::PacedClock>();
  // The ROM chips' clock. Every driver operation's cost is charged to it, and through it waited
  // out on clock_.
  std::shared_ptr<ModelledClock> modelledClock_ = std::make_shared<ModelledClock>(clock_);
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
  std::shared_ptr<platform::Trace> trace_;
  std::string tracePath_;
  std::unique_ptr<std::FILE, FileCloser> traceFile_;
};

}  // namespace korax::sim
