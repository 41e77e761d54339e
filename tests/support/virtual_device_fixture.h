// One virtual device on a virtual clock, attached to a hosted platform and opened by the library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "api/device_record.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "sim/virtual_device.h"

namespace korax::testing {

class VirtualDeviceFixture : public ::testing::Test {
 protected:
  sim::VirtualDevice& attach(const sim::VirtualDeviceOptions& options) {
    device_ = std::make_unique<sim::VirtualDevice>(options, clock_);
    device_->attach(config_);
    return *device_;
  }
  // Installs the platform and opens the attached device (its kind's first selector).
  void open(std::uint32_t platformId = platform::kPlatformNt) {
    config_.clock = clock_;
    config_.platformId = platformId;
    platform_.emplace(config_);
    scoped_.emplace(*platform_);
    const bool dravik = device_->options().kind == sim::DeviceKind::kDravik;
    ASSERT_EQ(KORAX_Open(record(), dravik ? KORAX_SELECTOR_DRAVIK(0) : KORAX_SELECTOR_PCI(0)),
              KORAX_SUCCESS);
  }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  sim::VirtualDevice& device() { return *device_; }

  void TearDown() override {
    if (scoped_) KORAX_Close(record());
  }

  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  platform::HostedConfig config_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
};

}  // namespace korax::testing
