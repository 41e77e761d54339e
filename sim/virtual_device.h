// The virtual KORAX device: a PCI card or a Dravik, with the drivers that open it by name.
//
// Attach it to a hosted platform (attach(), or provider() and portAttachment() by hand); the
// library then opens, drives and closes it as it would the hardware. Every driver operation goes
// to the device's wire trace. Several devices (PCI cards and Draviks with their numbers) can be
// attached to one platform side by side; each answers only its own names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/endpoint.h"
#include "platform/hosted_platform.h"
#include "platform/trace.h"
#include "platform/tracing_endpoint.h"
#include "sim/device_core.h"
#include "sim/device_options.h"
#include "sim/dravik_firmware.h"
#include "sim/faults.h"
#include "sim/fifo_sequencer.h"
#include "sim/interface_board.h"

namespace korax::sim {

class VirtualDevice {
 public:
  // Ports the card claims from its I/O base: command 0, data 4, card ROM address 8 and data 10.
  static constexpr std::uint16_t kPortSpan = 12;

  VirtualDevice(const VirtualDeviceOptions& options, std::shared_ptr<platform::Clock> clock);
  ~VirtualDevice();

  // The driver device names this device answers, e.g. "\\.\KORAXD2" or "\\.\KORAXU0".
  std::vector<std::string> deviceNames() const;
  // The drivers (traced) and the direct ports (traced; only a PCI card answers them).
  std::shared_ptr<platform::EndpointProvider> provider();
  std::shared_ptr<platform::PortEndpoint> ports();
  platform::PortAttachment portAttachment();
  // Adds the drivers and the ports to a hosted platform's configuration.
  void attach(platform::HostedConfig& config);

  const VirtualDeviceOptions& options() const { return core_->options; }
  Faults& faults() { return core_->faults; }
  InterfaceBoard& board() { return core_->board; }
  FifoSequencer& sequencer() { return core_->board.sequencer(); }
  GroundTruth& groundTruth() { return sequencer().groundTruth(); }
  RomChip& programRom() { return core_->board.programRom(); }
  PciCardRom* pciRom() { return core_->pciRom.get(); }
  DravikFirmware* firmware() { return core_->firmware.get(); }
  platform::Trace& trace() { return *trace_; }
  // Another client (outside this process) holds the device: reserve answers busy.
  void setHeldByAnotherClient(bool held);
  // The lock every driver operation takes; hold it to inspect the device from another thread.
  std::mutex& mutex() { return core_->mutex; }

 private:
  class Drivers;
  class DirectPorts;

  std::shared_ptr<DeviceCore> core_;
  std::shared_ptr<platform::Trace> trace_;
  std::shared_ptr<Drivers> drivers_;
  std::shared_ptr<DirectPorts> ports_;
  std::shared_ptr<platform::TracingProvider> tracing_;
};

}  // namespace korax::sim
