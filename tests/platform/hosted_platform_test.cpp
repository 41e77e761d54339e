#include "platform/hosted_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plugin_provider.h"
#include "sim/recording_driver.h"

namespace korax::platform {
namespace {

// The test keeps its own share of the clock, so it can read the time that the platform adds to it.
HostedConfig virtualTime(std::shared_ptr<VirtualClock> clock) {
  HostedConfig config;
  config.clock = std::move(clock);
  return config;
}

TEST(HostedPlatform, RegistryKeysAndValueNamesIgnoreLetterCase) {
  HostedConfig config;
  config.registry.push_back({kKoraxRegistryKey, kForceDravikValue, "yes"});
  HostedPlatform hosted(config);
  char text[8];
  EXPECT_TRUE(hosted.registryString("software\\BRENNHOLT\\korax driver", "forcedravik", text, 8));
  EXPECT_STREQ(text, "yes");
  // The key exists but holds no value of this name, so the lookup must fail and not return the
  // value that is there.
  EXPECT_FALSE(hosted.registryString(kKoraxRegistryKey, kKoraxConfigValue, text, 8));
  // "yes" needs four bytes with its terminator. A buffer of three makes the query fail; the text
  // is not cut short.
  EXPECT_FALSE(hosted.registryString(kKoraxRegistryKey, kForceDravikValue, text, 3))
      << "does not fit";
}

TEST(HostedPlatform, DirectoryQueryAnswersTheSizeNeededWhenTheBufferIsSmall) {
  HostedConfig config;
  config.currentDirectory = "C:\\work";
  HostedPlatform hosted(config);
  char small[4];
  // As with the Windows call, the two results differ by the terminator: a buffer that is too small
  // gets the 8 bytes needed, a sufficient one gets the 7 characters written. A result not below
  // the buffer size therefore means that nothing usable was stored.
  EXPECT_EQ(hosted.currentDirectory(small, sizeof small), 8u);
  char enough[16];
  EXPECT_EQ(hosted.currentDirectory(enough, sizeof enough), 7u);
  EXPECT_STREQ(enough, "C:\\work");
  EXPECT_EQ(hosted.systemDirectory(enough, sizeof enough), 0u) << "none configured";
}

TEST(HostedPlatform, FileTestAcceptsWindowsSeparatorsAndProfileKnowsOnlyTheIoBase) {
  const auto directory = std::filesystem::temp_directory_path() / "korax-hosted-test";
  std::filesystem::create_directories(directory);
  // The stream is a temporary, so the file is created and closed by the end of this line, before
  // the platform looks for it.
  std::ofstream(directory / "marker.on") << "";
  HostedConfig config;
  config.ioPortAddress = 0x300;
  HostedPlatform hosted(config);
  EXPECT_TRUE(hosted.fileExists((directory.string() + "\\marker.on").c_str()));
  EXPECT_FALSE(hosted.fileExists((directory.string() + "\\other.on").c_str()));
  // The configured address is returned in place of the default 0. The next query names an unknown
  // entry and gets its own default, 7, back.
  EXPECT_EQ(hosted.profileInt("KORAX", "IoPortAddress", 0), 0x300);
  EXPECT_EQ(hosted.profileInt("KORAX", "Other", 7), 7);
  // Reached even when a check above fails, because they are all EXPECT; an ASSERT would leave the
  // directory behind.
  std::filesystem::remove_all(directory);
}

TEST(HostedPlatform, DriverNamesResolveThroughTheProviders) {
  auto driver = std::make_shared<sim::RecordingDriver>();
  // The driver answers to this name alone, so the similar "KORAXD1" below has to fail.
  driver->devices = {"\\\\.\\KORAX"};
  HostedConfig config;
  config.providers.push_back(driver);
  HostedPlatform hosted(config);
  // A path that no provider claims is reported as a missing file.
  EXPECT_EQ(hosted.createFile("C:\\file.txt", OpenMode::kDriverUnbuffered), kInvalidHandle);
  EXPECT_EQ(hosted.lastError(), kErrorFileNotFound);
  EXPECT_EQ(hosted.createFile("\\\\.\\KORAXD1", OpenMode::kDriverUnbuffered), kInvalidHandle);
  const Handle handle = hosted.createFile("\\\\.\\KORAX", OpenMode::kDriverUnbuffered);
  ASSERT_NE(handle, kInvalidHandle);
  std::uint16_t words[2];
  std::uint32_t done = 0;
  // The length is in bytes: 4 covers both 16-bit words, and the count must come back as 4.
  EXPECT_TRUE(hosted.readFile(handle, words, 4, &done));
  EXPECT_EQ(done, 4u);
  EXPECT_TRUE(hosted.closeHandle(handle));
  // Closing must really retire the handle. A later read and a second close both fail, the read
  // with the invalid-handle error.
  EXPECT_FALSE(hosted.readFile(handle, words, 4, &done));
  EXPECT_EQ(hosted.lastError(), kErrorInvalidHandle);
  EXPECT_FALSE(hosted.closeHandle(handle));
}

// The first handles are found without the lock, later ones in the table: both kinds must reach
// their own endpoint while open and none once closed.
TEST(HostedPlatform, EveryOpenHandleWorksAndEveryClosedOneFails) {
  auto driver = std::make_shared<sim::RecordingDriver>();
  HostedConfig config;
  config.providers.push_back(driver);
  HostedPlatform hosted(config);
  std::vector<Handle> handles;
  for (int i = 0; i < 100; ++i)
    handles.push_back(hosted.createFile("\\\\.\\KORAX", OpenMode::kDriverUnbuffered));
  // Closing every second handle leaves open and closed ones side by side, so a lookup that lands
  // one entry off is caught.
  for (std::size_t i = 0; i < handles.size(); i += 2) EXPECT_TRUE(hosted.closeHandle(handles[i]));
  std::uint16_t word = 0;
  // Even indexes were closed and must fail, odd ones must still read. The byte count pointer may
  // be null.
  for (std::size_t i = 0; i < handles.size(); ++i)
    EXPECT_EQ(hosted.readFile(handles[i], &word, 2, nullptr), i % 2 == 1) << "handle " << i;
  // A value that did not come from createFile must fail like a closed handle.
  EXPECT_FALSE(
      hosted.readFile(reinterpret_cast<Handle>(std::uintptr_t{0x1000}), &word, 2, nullptr));
  EXPECT_EQ(hosted.lastError(), kErrorInvalidHandle);
}

TEST(HostedPlatform, ARefusingProviderSpeaksForTheDevice) {
  auto driver = std::make_shared<sim::RecordingDriver>();
  driver->script = [](const sim::Operation& op) -> std::optional<DriverResult> {
    // Only the open is refused; nullopt leaves other operations to the driver's normal answer.
    if (op.kind == sim::Operation::Kind::kOpen) return driverFailure(kErrorSharingViolation);
    return std::nullopt;
  };
  HostedConfig config;
  config.providers.push_back(driver);
  HostedPlatform hosted(config);
  EXPECT_EQ(hosted.createFile("\\\\.\\KORAX", OpenMode::kDriverUnbuffered), kInvalidHandle);
  // The provider's own error must reach the caller. Replacing it with the file-not-found used for
  // unclaimed names would make a busy device look like an absent one.
  EXPECT_EQ(hosted.lastError(), kErrorSharingViolation);
}

TEST(HostedPlatform, UnclaimedPortsFloatHighAndEveryDriverCallCostsTime) {
  auto clock = std::make_shared<VirtualClock>();
  HostedConfig config = virtualTime(clock);
  config.driverCallMicroseconds = 7;
  auto driver = std::make_shared<sim::RecordingDriver>();
  driver->readWord = 0x1234;
  // The driver claims eight ports from 0x3E0, which is 0x3E0 to 0x3E7. 0x3E4 lies inside and reads
  // the driver's word; 0x300 lies outside and reads all ones.
  config.ports.push_back({0x3E0, 8, driver});
  HostedPlatform hosted(config);
  std::uint16_t word = 0;
  hosted.portReadWords(0x3E4, &word, 1);
  EXPECT_EQ(word, 0x1234);
  hosted.portReadWords(0x300, &word, 1);
  EXPECT_EQ(word, 0xFFFF);
  // Two port reads at 7 microseconds each make 14, so the unclaimed port costs time too.
  EXPECT_EQ(clock->nowMicroseconds(), 14u);
  hosted.sleep(3);
  // The sleep is in milliseconds and brings the clock to 3014 microseconds; the tick count drops
  // the fraction and gives 3.
  EXPECT_EQ(hosted.tickCount(), 3u);
}

TEST(HostedPlatform, AFailedControlKeepsTheCallersCountUnlessTheDriverReportedOne) {
  auto driver = std::make_shared<sim::RecordingDriver>();
  driver->script = [](const sim::Operation& op) -> std::optional<DriverResult> {
    if (op.kind == sim::Operation::Kind::kControl)
      return driverFailure(kErrorBusy, op.code == 2 ? 5 : 0);
    return std::nullopt;
  };
  HostedConfig config;
  config.providers.push_back(driver);
  HostedPlatform hosted(config);
  const Handle handle = hosted.createFile("\\\\.\\KORAX", OpenMode::kDriverUnbuffered);
  // Set to something other than 0 so that an overwritten count would show. It is still 1 when the
  // second call replaces it with 5.
  std::uint32_t count = 1;
  EXPECT_FALSE(hosted.deviceControl(handle, 1, nullptr, 0, nullptr, 0, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(hosted.lastError(), kErrorBusy);
  EXPECT_FALSE(hosted.deviceControl(handle, 2, nullptr, 0, nullptr, 0, &count));
  EXPECT_EQ(count, 5u);
}

// The configuration of a program run comes from environment variables. Each case sets one in a
// child process, so the test's own environment stays as it was.
struct EnvironmentCase {
  // Null means that no variable is set, which tests the defaults.
  const char* variable;
  const char* text;
  // A plain function pointer, so the lambdas in the table cannot capture anything. It is called in
  // the child process, and only its verdict comes back, as the exit status.
  bool (*holds)(const HostedConfig&);
};

class HostedEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(HostedEnvironmentTest, ReadsTheVariableIntoTheConfiguration) {
  const EnvironmentCase& c = GetParam();
  // The statement runs in the child. Clearing the whole set of variables first keeps values from
  // the developer's shell out of the result.
  EXPECT_EXIT(
      {
        for (const char* name :
             {"KORAX_PLATFORM_ID", "KORAX_FORCE_DRAVIK", "KORAX_CONFIG", "KORAX_IO_PORT_ADDRESS",
              "KORAX_SYSTEM_DIRECTORY", "KORAX_DRIVER_PLUGIN", "KORAX_TRACE"})
          ::unsetenv(name);
        if (c.variable != nullptr) ::setenv(c.variable, c.text, 1);
        std::_Exit(c.holds(HostedConfig::fromEnvironment()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << (c.variable != nullptr ? c.variable : "none") << "=" << c.text;
}

// Demands exactly one entry, so a variable that also created some other registry value would fail.
bool registryHas(const HostedConfig& config, const char* name, const char* text) {
  return config.registry.size() == 1 && config.registry[0].key == kKoraxRegistryKey &&
         config.registry[0].name == name && config.registry[0].text == text;
}

INSTANTIATE_TEST_SUITE_P(
    Variables, HostedEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{nullptr, "",
                        [](const HostedConfig& c) {
                          // With nothing set the platform is NT. That differs from a text that
                          // cannot be read, which leaves the platform empty.
                          return c.platformId == kPlatformNt && c.registry.empty() &&
                                 !c.ioPortAddress && c.providers.empty();
                        }},
        EnvironmentCase{"KORAX_PLATFORM_ID", "1",
                        [](const HostedConfig& c) { return c.platformId == kPlatformWindows9x; }},
        EnvironmentCase{"KORAX_PLATFORM_ID", "0x0",
                        [](const HostedConfig& c) { return c.platformId == kPlatformWin32s; }},
        // A value that is no number makes the version query fail rather than guess a platform.
        EnvironmentCase{"KORAX_PLATFORM_ID", "2x",
                        [](const HostedConfig& c) { return !c.platformId.has_value(); }},
        EnvironmentCase{"KORAX_FORCE_DRAVIK", "YES",
                        [](const HostedConfig& c) { return registryHas(c, "ForceDravik", "YES"); }},
        EnvironmentCase{"KORAX_CONFIG", "7",
                        [](const HostedConfig& c) { return registryHas(c, "KoraxConfig", "7"); }},
        EnvironmentCase{"KORAX_IO_PORT_ADDRESS", "0x300",
                        [](const HostedConfig& c) { return c.ioPortAddress == 0x300; }},
        EnvironmentCase{"KORAX_IO_PORT_ADDRESS", "768",
                        [](const HostedConfig& c) { return c.ioPortAddress == 0x300; }},
        // A leading zero does not make a decimal number octal.
        EnvironmentCase{"KORAX_IO_PORT_ADDRESS", "0300",
                        [](const HostedConfig& c) { return c.ioPortAddress == 300; }},
        EnvironmentCase{"KORAX_PLATFORM_ID", "-1",
                        [](const HostedConfig& c) { return !c.platformId.has_value(); }},
        // Out of range: not cut down to 0 (direct port access) or to the low 16 bits.
        EnvironmentCase{"KORAX_PLATFORM_ID", "0x100000000",
                        [](const HostedConfig& c) { return !c.platformId.has_value(); }},
        EnvironmentCase{"KORAX_IO_PORT_ADDRESS", "0x103E0",
                        [](const HostedConfig& c) { return !c.ioPortAddress.has_value(); }},
        EnvironmentCase{"KORAX_IO_PORT_ADDRESS", "0x3E0 ",
                        [](const HostedConfig& c) { return !c.ioPortAddress.has_value(); }},
        EnvironmentCase{"KORAX_SYSTEM_DIRECTORY", "/srv/system",
                        [](const HostedConfig& c) { return c.systemDirectory == "/srv/system"; }},
        EnvironmentCase{"KORAX_DRIVER_PLUGIN", "/nonexistent/plugin.so", [](const HostedConfig& c) {
                          // A plug-in that cannot be loaded does not stop the start: no provider
                          // is added, and the reason is kept in the report.
                          return c.providers.empty() && !c.report.plugin.reason.empty();
                        }}));

TEST(DriverPlugin, LoadsEndpointsAndPortsFromASharedObject) {
  DriverPluginStatus status;
  // Asserted below because the rest of the test needs the plug-in; the status carries the reason
  // when loading fails.
  auto plugin = loadDriverPlugin(KORAX_TEST_PLUGIN_PATH, status);
  ASSERT_TRUE(plugin) << status.reason;
  EXPECT_TRUE(status.loaded);
  EXPECT_EQ(status.abiVersion, KORAX_DRIVER_ABI_VERSION);
  HostedConfig config;
  config.providers.push_back(plugin);
  // The plug-in is offered ports 0 to 0xFFFE, so it decides for itself which of them it answers.
  config.ports.push_back({0, 0xFFFF, plugin});
  HostedPlatform hosted(config);

  const Handle handle = hosted.createFile("\\\\.\\KORAX", OpenMode::kDriverUnbuffered);
  ASSERT_NE(handle, kInvalidHandle);
  const std::uint32_t in = 0xCAFEF00D;
  std::uint32_t out = 0, bytes = 0;
  // The plug-in echoes the input for this code, which shows that both buffers cross the boundary
  // of the shared object.
  EXPECT_TRUE(hosted.deviceControl(handle, 0x80002008, &in, 4, &out, 4, &bytes));
  EXPECT_EQ(out, in);
  // Failures cross it too: the plug-in's error becomes the last error, and a null count pointer is
  // accepted.
  EXPECT_FALSE(hosted.deviceControl(handle, 0x8000240C, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(hosted.lastError(), kErrorBusy);
  EXPECT_TRUE(hosted.closeHandle(handle));

  EXPECT_EQ(hosted.createFile("\\\\.\\KORAXU0", OpenMode::kDriverUnbuffered), kInvalidHandle);
  EXPECT_EQ(hosted.lastError(), kErrorFileNotFound);
  std::uint16_t words[2] = {};
  // Reads two words from one port in a single call; the check on the second word shows that the
  // whole run arrives.
  hosted.portReadWords(0x3E4, words, 2);
  EXPECT_EQ(words[1], 0x0BB0);
  // This port lies inside the range offered above, so the all-ones answer comes from the plug-in
  // declining it, not from a missing entry in the configuration.
  hosted.portReadWords(0x3E0, words, 1);
  EXPECT_EQ(words[0], 0xFFFF) << "a port the plug-in does not claim";
}

}  // namespace
}  // namespace korax::platform
