// The virtual device as a driver-endpoint plug-in (include/korax_driver.h), on the real clock.
//
// Configured by environment variables, read once when the plug-in is first asked for its table
// (see sim/README.md): KORAX_SIM_DEVICES, KORAX_SIM_USB_FIRMWARE, KORAX_SIM_USB_BLOCKS,
// KORAX_SIM_USB_DRIVERS, KORAX_SIM_FIFO, KORAX_SIM_PROGRAM_ROM, KORAX_SIM_PCI_ROM,
// KORAX_SIM_SERIAL, KORAX_SIM_PCI_DRIVER, KORAX_SIM_IO_BASE, KORAX_SIM_EXTERNAL_TRIGGER,
// KORAX_SIM_TRACE. A value that does not read cleanly makes the plug-in offer no table, with a
// message on standard error.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "korax_driver.h"
#include "platform/clock.h"
#include "sim/virtual_device.h"

struct korax_driver_endpoint {
  std::unique_ptr<korax::platform::Endpoint> endpoint;
};

namespace korax::sim {
namespace {

bool complain(const char* variable, const std::string& value) {
  std::fprintf(stderr, "korax-sim-plugin: %s: cannot use \"%s\"\n", variable, value.c_str());
  return false;
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A whole decimal or 0x-hexadecimal number.
bool readNumber(const char* name, std::uint32_t& target) {
  const auto text = variable(name);
  if (!text) return true;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text->c_str(), &end, 0);
  const bool digitFirst = std::isdigit(static_cast<unsigned char>(text->front())) != 0;
  if (!digitFirst || errno != 0 || *end != '\0' || value > 0xFFFFFFFFul)
    return complain(name, *text);
  target = static_cast<std::uint32_t>(value);
  return true;
}

bool readRomKind(const char* name, RomChipKind& kind) {
  const auto text = variable(name);
  if (!text) return true;
  if (*text == "page" || *text == "0xBF07" || *text == "0xbf07")
    kind = RomChipKind::kPageWrite;
  else if (*text == "sector" || *text == "0xBFB5" || *text == "0xbfb5")
    kind = RomChipKind::kSectorErase;
  else
    return complain(name, *text);
  return true;
}

bool readFifo(VirtualDeviceOptions& options) {
  const auto text = variable("KORAX_SIM_FIFO");
  if (!text) return true;
  if (*text == "256K" || *text == "262144")
    options.fifoSamples = 0x40000;
  else if (*text == "1M" || *text == "1048576")
    options.fifoSamples = 0x100000;
  else
    return complain("KORAX_SIM_FIFO", *text);
  return true;
}

bool readUsbDrivers(VirtualDeviceOptions& options) {
  const auto text = variable("KORAX_SIM_USB_DRIVERS");
  if (!text) return true;
  options.koraxUsbDriver = options.genericUsbDriver = false;
  std::stringstream list(*text);
  for (std::string item; std::getline(list, item, ',');) {
    if (item == "korax")
      options.koraxUsbDriver = true;
    else if (item == "generic")
      options.genericUsbDriver = true;
    else
      return complain("KORAX_SIM_USB_DRIVERS", *text);
  }
  return true;
}

bool readCommon(VirtualDeviceOptions& options) {
  std::uint32_t blocks = options.usbBlockCount;
  std::uint32_t base = options.ioBase;
  const auto driver = variable("KORAX_SIM_PCI_DRIVER");
  if (driver && *driver != "nt" && *driver != "vxd")
    return complain("KORAX_SIM_PCI_DRIVER", *driver);
  if (driver) options.pciDriver = *driver == "vxd" ? PciDriverForm::kVxd : PciDriverForm::kNt;
  const auto trigger = variable("KORAX_SIM_EXTERNAL_TRIGGER");
  if (trigger && *trigger != "absent" && *trigger != "present")
    return complain("KORAX_SIM_EXTERNAL_TRIGGER", *trigger);
  if (trigger) options.externalTriggerPresent = *trigger == "present";
  const bool ok = readNumber("KORAX_SIM_USB_FIRMWARE", options.usbFirmwareVersion) &&
                  readNumber("KORAX_SIM_USB_BLOCKS", blocks) &&
                  readNumber("KORAX_SIM_SERIAL", options.serialNumber) &&
                  readNumber("KORAX_SIM_IO_BASE", base) && readFifo(options) &&
                  readUsbDrivers(options) &&
                  readRomKind("KORAX_SIM_PROGRAM_ROM", options.programRom) &&
                  readRomKind("KORAX_SIM_PCI_ROM", options.pciRom);
  if (!ok) return false;
  if (blocks > 255) return complain("KORAX_SIM_USB_BLOCKS", std::to_string(blocks));
  if (base > 0xFFFF - VirtualDevice::kPortSpan)
    return complain("KORAX_SIM_IO_BASE", std::to_string(base));
  options.usbBlockCount = static_cast<std::uint8_t>(blocks);
  options.ioBase = static_cast<std::uint16_t>(base);
  return true;
}

// "pci:0,dravik:0": the devices by kind and number; PCI cards after the first sit 16 ports apart.
bool readDevices(const VirtualDeviceOptions& common, std::vector<VirtualDeviceOptions>& devices) {
  const std::string text = variable("KORAX_SIM_DEVICES").value_or("pci:0,dravik:0");
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    const auto colon = item.find(':');
    VirtualDeviceOptions options = common;
    const std::string kind = item.substr(0, colon);
    if (kind != "pci" && kind != "dravik") return complain("KORAX_SIM_DEVICES", text);
    options.kind = kind == "pci" ? DeviceKind::kPciCard : DeviceKind::kDravik;
    if (colon != std::string::npos) {
      const std::string number = item.substr(colon + 1);
      if (number.size() != 1 || number[0] < '0' || number[0] > '9')
        return complain("KORAX_SIM_DEVICES", text);
      options.deviceNumber = number[0] - '0';
    }
    options.ioBase = static_cast<std::uint16_t>(common.ioBase + 16 * options.deviceNumber);
    devices.push_back(options);
  }
  return !devices.empty() || complain("KORAX_SIM_DEVICES", text);
}

class Plugin {
 public:
  bool configure() {
    VirtualDeviceOptions common;
    common.keepGroundTruth = false;  // a program may run for hours
    tracePath_ = variable("KORAX_SIM_TRACE").value_or("");
    common.traceEnabled = !tracePath_.empty();
    common.trace = trace_;
    std::vector<VirtualDeviceOptions> devices;
    if (!readCommon(common) || !readDevices(common, devices)) return false;
    for (const VirtualDeviceOptions& options : devices)
      devices_.push_back(std::make_unique<VirtualDevice>(options, clock_));
    return true;
  }

  ~Plugin() {
    if (tracePath_.empty()) return;
    std::ofstream out(tracePath_);
    out << trace_->text();
  }

  korax_driver_endpoint* open(const char* name, std::uint32_t* lastError) {
    std::uint32_t error = platform::kErrorFileNotFound;
    for (const auto& device : devices_) {
      std::uint32_t deviceError = 0;
      if (auto endpoint = device->provider()->open(name, deviceError))
        return new korax_driver_endpoint{std::move(endpoint)};
      if (deviceError != platform::kErrorFileNotFound) error = deviceError;
    }
    *lastError = error;
    return nullptr;
  }

  bool ports(std::uint16_t port, auto&& access) {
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
  std::shared_ptr<platform::Clock> clock_ = std::make_shared<platform::RealClock>();
  std::shared_ptr<Trace> trace_ = std::make_shared<Trace>();
  std::string tracePath_;
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
};

Plugin* thePlugin = nullptr;

int report(const platform::DriverResult& result, std::uint32_t* bytes, std::uint32_t* lastError) {
  *bytes = result.bytes;
  if (!result.ok) *lastError = result.error;
  return result.ok ? 1 : 0;
}

korax_driver_endpoint* openEndpoint(void*, const char* name, std::uint32_t* lastError) {
  return thePlugin->open(name, lastError);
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
                                             control,
                                             read,
                                             write,
                                             close,
                                             portRead,
                                             portWrite};

}  // namespace
}  // namespace korax::sim

extern "C" __attribute__((visibility("default"))) const korax_driver_plugin_ops*
korax_driver_plugin(void) {
  using namespace korax::sim;
  // Configured once, also when several threads ask first at the same time.
  static const std::unique_ptr<Plugin> plugin = [] {
    auto configured = std::make_unique<Plugin>();
    if (!configured->configure()) return std::unique_ptr<Plugin>();
    thePlugin = configured.get();
    return configured;
  }();
  return plugin ? &kOperations : nullptr;
}
