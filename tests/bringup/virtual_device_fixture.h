// One virtual device on a virtual clock, opened by the library, for end-to-end tests of the
// bring-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "bringup/logic_download.h"
#include "bringup/rom_byte.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "sim/virtual_device.h"
#include "transport/device_record.h"

namespace korax::testing {

class OnTheVirtualDevice : public ::testing::Test {
 protected:
  sim::VirtualDevice& attach(const sim::VirtualDeviceOptions& options) {
    device_ = std::make_unique<sim::VirtualDevice>(options, clock_);
    device_->attach(config_);
    return *device_;
  }
  // Installs the platform and opens the attached device (the generic driver when the Dravik's own
  // driver is not there and `config_` names a current directory with "TestDravik.on").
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
  int32_t signature() {
    int32_t value = -1;
    EXPECT_EQ(readLcaSignature(record(), &value), KORAX_SUCCESS);
    return value;
  }
  int32_t fifoSize() {
    int32_t size = -1;
    EXPECT_EQ(probeFifoSize(record(), &size), KORAX_SUCCESS);
    return size;
  }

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
