// A virtual device whose acquisition logic runs, opened by the library on a virtual clock, with
// the record as initialization leaves it: the FIFO size known, the ready light on, the sampling
// mode still to be sent, and from firmware 5.0 the FIFO write select written once (the FIFO write
// then sends none of its own). The logic is configured straight through the board: these tests
// are about acquisition, not about the download.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bringup/logic_images.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "sim/device_host.h"
#include "sim/virtual_device.h"
#include "transport/device_record.h"

namespace korax::testing {

class VirtualAcquisition : public ::testing::Test {
 protected:
  // Creates the device, runs its acquisition logic and opens it.
  void bringUp(sim::DeviceKind kind, std::uint32_t firmware, std::uint32_t fifoSamples) {
    sim::VirtualDeviceOptions options;
    options.kind = kind;
    options.usbFirmwareVersion = firmware;
    options.fifoSamples = fifoSamples;
    device_ = std::make_unique<sim::VirtualDevice>(options, clock_);
    device_->attach(config_);
    config_.clock = clock_;
    platform_.emplace(config_);
    scoped_.emplace(*platform_);
    sim::testing::configureInterface(
        device_->board(),
        fifoSamples == 0x40000 ? std::span(interfaceImage256K) : std::span(interfaceImage1M),
        *clock_);
    const bool dravik = kind == sim::DeviceKind::kDravik;
    ASSERT_EQ(KORAX_Open(record(), dravik ? KORAX_SELECTOR_DRAVIK(0) : KORAX_SELECTOR_PCI(0)),
              KORAX_SUCCESS);
    record()->fifoSize = static_cast<std::int32_t>(fifoSamples);
    record()->readyLight = 1;
    record()->samplingMode = -1;
    if (dravik && firmware >= 0x50000) {
      ASSERT_EQ(KORAX_SingleWriteROM34(record(), record()->commandPort, 0x1003), KORAX_SUCCESS);
    }
  }
  void TearDown() override {
    if (device_) KORAX_Close(record());
  }

  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  sim::VirtualDevice& device() { return *device_; }
  platform::VirtualClock& clock() { return *clock_; }

 private:
  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  platform::HostedConfig config_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
};

}  // namespace korax::testing
