// The virtual device loaded as a driver-endpoint plug-in, configured by the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "korax.h"
#include "platform/hosted_platform.h"
#include "platform/plugin_provider.h"
#include "transport/device_record.h"

namespace {

TEST(SimPlugin, ServesTheConfiguredDevicesToTheLibrary) {
  setenv("KORAX_SIM_DEVICES", "pci:1,dravik:0", 1);
  setenv("KORAX_SIM_FIFO", "256K", 1);
  setenv("KORAX_SIM_USB_FIRMWARE", "0x60001", 1);
  setenv("KORAX_SIM_SERIAL", "99", 1);
  std::string error;
  auto provider = korax::platform::loadDriverPlugin(KORAX_SIM_PLUGIN_PATH, error);
  ASSERT_NE(provider, nullptr) << error;
  korax::platform::HostedConfig config;
  config.providers.push_back(provider);
  korax::platform::HostedPlatform hosted(config);
  korax::platform::ScopedServices scoped(hosted);

  std::vector<std::uint8_t> storage(16500);
  auto* record = reinterpret_cast<DeviceRecord*>(storage.data());
  EXPECT_EQ(KORAX_Open(record, KORAX_SELECTOR_PCI(0)), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  ASSERT_EQ(KORAX_Open(record, KORAX_SELECTOR_PCI(1)), 0);
  ASSERT_EQ(KORAX_SingleWriteROM34(record, 0, 0x8000), 0);
  ASSERT_EQ(KORAX_SingleWriteROM34(record, 0, 0x8002), 0);
  ASSERT_EQ(KORAX_SingleWriteROM34(record, 4, 3), 0);
  std::uint16_t flag = 0xFFFF;
  ASSERT_EQ(KORAX_SingleReadROM4(record, &flag), 0);
  EXPECT_EQ(flag & 0xFF, 0x00);  // 256K
  KORAX_Close(record);

  ASSERT_EQ(KORAX_Open(record, KORAX_SELECTOR_DRAVIK(0)), 0);
  std::int32_t version = 0, serial = 0;
  ASSERT_EQ(KORAX_GetUSBInfo(record, nullptr, nullptr, &version, &serial), 0);
  EXPECT_EQ(version, 0x60001);
  EXPECT_EQ(serial, 99);
  KORAX_Close(record);
}

}  // namespace
