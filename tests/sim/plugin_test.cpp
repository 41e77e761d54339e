// The virtual device loaded as a driver-endpoint plug-in, configured by the environment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korax.h"
#include "platform/hosted_platform.h"
#include "platform/plugin_provider.h"
#include "transport/device_record.h"

namespace {

// Runs `body` in a child process, since the plug-in reads its variables once per process (and
// stays loaded once loaded); the child ends with exit(), which unloads the plug-in. True when the
// child passed.
template <typename Body>
bool passesInChild(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the library against the plug-in; the trace file is written when the plug-in unloads.
void openBothDevices(const std::string& tracePath) {
  setenv("KORAX_SIM_DEVICES", "pci:1,dravik:0", 1);
  setenv("KORAX_SIM_FIFO", "256K", 1);
  setenv("KORAX_SIM_USB_FIRMWARE", "0x60001", 1);
  setenv("KORAX_SIM_USB_BLOCKS", "4", 1);
  setenv("KORAX_SIM_SERIAL", "99", 1);
  setenv("KORAX_SIM_TRACE", tracePath.c_str(), 1);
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
  std::int32_t blocks = 0, version = 0, serial = 0;
  ASSERT_EQ(KORAX_GetUSBInfo(record, nullptr, &blocks, &version, &serial), 0);
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(version, 0x60001);
  EXPECT_EQ(serial, 99);
  KORAX_Close(record);
}

TEST(SimPlugin, ServesTheConfiguredDevicesToTheLibraryAndWritesTheTraceWhenUnloaded) {
  const std::string tracePath = ::testing::TempDir() + "korax_sim_plugin_trace.txt";
  std::remove(tracePath.c_str());
  ASSERT_TRUE(passesInChild([&] { openBothDevices(tracePath); }));
  std::ifstream file(tracePath);
  std::stringstream trace;
  trace << file.rdbuf();
  EXPECT_NE(trace.str().find("open \\\\.\\KORAXD1"), std::string::npos) << trace.str();
  EXPECT_NE(trace.str().find("open \\\\.\\KORAXU0"), std::string::npos);
  std::remove(tracePath.c_str());
}

// A value that does not read cleanly: no table at all.
TEST(SimPlugin, OffersNoTableForAValueItCannotRead) {
  const std::pair<const char*, const char*> unreadable[] = {{"KORAX_SIM_FIFO", "2M"},
                                                            {"KORAX_SIM_SERIAL", " 5"},
                                                            {"KORAX_SIM_USB_FIRMWARE", "0x6000g"},
                                                            {"KORAX_SIM_DEVICES", "usb:0"},
                                                            {"KORAX_SIM_EXTERNAL_TRIGGER", "yes"}};
  for (const auto& variable : unreadable) {
    EXPECT_TRUE(passesInChild([&] {
      setenv(variable.first, variable.second, 1);
      std::string error;
      EXPECT_EQ(korax::platform::loadDriverPlugin(KORAX_SIM_PLUGIN_PATH, error), nullptr);
    })) << variable.first
        << "=\"" << variable.second << '"';
  }
}

}  // namespace
