/*
 * Builds one virtual device around a shared core and exposes it to a platform as drivers opened by
 * name and as direct ports at the card's I/O base. Opening checks the name against the device's
 * own names, then the fault state, and gives an endpoint on the same core. Port access and the
 * fault check take the core's mutex, so they do not interleave. A tracing wrapper stands in front
 * of both paths and is handed out instead of the bare objects when tracing is enabled.
 */
#include "sim/virtual_device.h"

#include <algorithm>
#include <cctype>

#include "sim/pci_driver.h"
#include "sim/usb_driver.h"

namespace korax::sim {
namespace {

// The cast keeps characters above 127 from reaching toupper as negative values, which is
// undefined. The sizes are compared first because equal reads b as far as a goes.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The driver names of the device, opening the matching endpoint.
class VirtualDevice::Drivers final : public platform::EndpointProvider {
 public:
  explicit Drivers(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

  std::vector<std::string> names() const {
    const VirtualDeviceOptions& o = core_->options;
    // One character holds the number, so it has to be 0 to 9: 2 gives KORAXD2 on a card.
    const std::string number(1, static_cast<char>('0' + o.deviceNumber));
    std::vector<std::string> result;
    if (o.kind == DeviceKind::kPciCard) {
      if (o.deviceNumber != 0)
        result.push_back("\\\\.\\KORAXD" + number);
      else
        result.push_back(o.pciDriver == PciDriverForm::kNt ? "\\\\.\\KORAX" : "\\\\.\\KORAX.VXD");
    } else {
      if (o.koraxUsbDriver) result.push_back("\\\\.\\KORAXU" + number);
      if (o.genericUsbDriver) result.push_back("\\\\.\\EZUSB-" + number);
    }
    return result;
  }

  std::unique_ptr<platform::Endpoint> open(std::string_view name, std::uint32_t& error) override {
    const auto known = names();
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](const std::string& own) { return sameName(own, name); });
    if (found == known.end()) {
      error = platform::kErrorFileNotFound;
      return nullptr;
    }
    std::lock_guard lock(core_->mutex);
    if (core_->faults.unplugged(core_->clock->nowMicroseconds())) {
      error = platform::kErrorFileNotFound;
      return nullptr;
    }
    // Only a failing fault is acted on here; with another effect the open goes ahead.
    if (const auto strike = core_->faults.check(OperationKey::of(OperationKind::kOpen));
        strike && strike->effect == FaultEffect::kFail) {
      error = strike->error;
      return nullptr;
    }
    if (core_->options.kind == DeviceKind::kPciCard) return openPciDriver(core_);
    // Tests the device's own spelling rather than the caller's, so a name asked for in lower case
    // still selects the generic driver.
    return openUsbDriver(core_, found->rfind("\\\\.\\EZUSB-", 0) == 0);
  }

 private:
  std::shared_ptr<DeviceCore> core_;
};

// Direct port access: the PCI card's registers at its I/O base.
class VirtualDevice::DirectPorts final : public platform::PortEndpoint {
 public:
  explicit DirectPorts(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

  void readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) override {
    std::lock_guard lock(core_->mutex);
    if (const int offset = offsetOf(port); offset >= 0) {
      core_->portRead(offset, words, count);
      core_->chargeWords(count);
    } else {
      std::fill_n(words, count, std::uint16_t{0xFFFF});
    }
  }

  void writeWords(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) override {
    std::lock_guard lock(core_->mutex);
    if (const int offset = offsetOf(port); offset >= 0) {
      core_->portWrite(offset, words, count);
      core_->chargeWords(count);
    }
  }

 private:
  // Gives -1 for a Dravik or a port outside the card. With a base of 0x300, port 0x30B gives 11
  // and 0x30C gives -1. Only the first port of an access is checked.
  int offsetOf(std::uint16_t port) const {
    const int offset = port - core_->options.ioBase;
    if (core_->options.kind != DeviceKind::kPciCard || offset < 0 || offset >= kPortSpan) return -1;
    return offset;
  }

  std::shared_ptr<DeviceCore> core_;
};

// The members are initialised in the order the class declares them, and the drivers, ports and
// tracer each take shared pointers made before them. A trace given in the options is shared;
// otherwise the device makes its own.
VirtualDevice::VirtualDevice(const VirtualDeviceOptions& options,
                             std::shared_ptr<platform::Clock> clock)
    : core_(std::make_shared<DeviceCore>(options, std::move(clock))),
      trace_(options.trace ? options.trace : std::make_shared<platform::Trace>()),
      drivers_(std::make_shared<Drivers>(core_)),
      ports_(std::make_shared<DirectPorts>(core_)),
      tracing_(std::make_shared<platform::TracingProvider>(drivers_, ports_, trace_)) {}

VirtualDevice::~VirtualDevice() = default;

std::vector<std::string> VirtualDevice::deviceNames() const {
  return drivers_->names();
}

std::shared_ptr<platform::EndpointProvider> VirtualDevice::provider() {
  if (core_->options.traceEnabled) return tracing_;
  return drivers_;
}

std::shared_ptr<platform::PortEndpoint> VirtualDevice::ports() {
  if (core_->options.traceEnabled) return tracing_;
  return ports_;
}

platform::PortAttachment VirtualDevice::portAttachment() {
  return {core_->options.ioBase, kPortSpan, ports()};
}

void VirtualDevice::attach(platform::HostedConfig& config) {
  config.providers.push_back(provider());
  if (core_->options.kind == DeviceKind::kPciCard) config.ports.push_back(portAttachment());
}

void VirtualDevice::setHeldByAnotherClient(bool held) {
  std::lock_guard lock(core_->mutex);
  core_->reservation.anotherClient = held;
}

}  // namespace korax::sim
