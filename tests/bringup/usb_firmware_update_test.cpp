// The Dravik's firmware update: where the firmware file is found, when its firmware goes down (with
// the device's serial number in it), and what is read back afterwards, on the virtual Dravik.
#include "bringup/usb_firmware_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bringup/initialize.h"
#include "hex_text.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"
#include "sim/dravik_firmware_text.h"
#include "sim/virtual_device.h"
#include "u2f/u2f_writer.h"

namespace korax::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSerial = 0x00012345;

// A firmware file holding `text` as the Dravik's USB firmware of `version`, plus a chunk for
// another device that must not be taken.
std::vector<std::uint8_t> firmwareFile(std::uint32_t version, const std::string& text,
                                       std::int32_t function = 0x10000) {
  u2f::ChunkContent other;
  other.key.function = 0x10000;
  other.key.device = 3;
  other.key.version = 0x7FFFFFFF;
  other.data.assign(40, 'x');
  u2f::ChunkContent usb;
  usb.key.function = function;
  usb.key.device = 2;
  usb.key.version = static_cast<std::int32_t>(version);
  usb.data.assign(text.begin(), text.end());
  const u2f::ChunkContent chunks[] = {other, usb};
  return u2f::buildContainer(1, 0, chunks);
}

class UsbFirmwareUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("korax-update-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* name : {"current", "system", "config"}) fs::create_directories(root_ / name);
    config_.clock = clock_;
    config_.currentDirectory = (root_ / "current").string();
    config_.systemDirectory = (root_ / "system").string();
    options_.kind = sim::DeviceKind::kDravik;
    options_.usbFirmwareVersion = 0x50000;
    options_.serialNumber = kSerial;
  }
  void TearDown() override {
    scoped_.reset();
    fs::remove_all(root_);
  }

  // Places a firmware file of `version` at `directory`/`name` below the test's root.
  void place(const std::string& directory, std::uint32_t version,
             const std::string& name = "KORAX.U2F") {
    placeFile(directory, firmwareFile(version, sim::dravikFirmwareText(version)), name);
  }
  void placeFile(const std::string& directory, const std::vector<std::uint8_t>& bytes,
                 const std::string& name = "KORAX.U2F") {
    ASSERT_TRUE(u2f::writeBytes((root_ / directory / name).string(), bytes));
  }
  void configure(const std::string& koraxConfig) {
    config_.registry.push_back(
        {platform::kKoraxRegistryKey, platform::kKoraxConfigValue, koraxConfig});
  }
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }

  // Builds the device and the platform, opens the Dravik and clears the trace of the open.
  void open() {
    scoped_.reset();
    platform_.reset();
    device_.emplace(options_, clock_);
    platform::HostedConfig config = config_;
    device_->attach(config);
    platform_.emplace(config);
    scoped_.emplace(*platform_);
    ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0)), KORAX_SUCCESS);
    device_->trace().clear();
  }

  // The downloads of the last update, in trace form.
  std::vector<std::string> downloads() {
    std::vector<std::string> lines;
    for (const std::string& line : device_->trace().lines())
      if (line.starts_with("download")) lines.push_back(line);
    return lines;
  }
  std::uint32_t runningVersion() { return device_->firmware()->version(); }
  std::uint32_t serialInMemory() {
    std::uint32_t serial = 0;
    for (int i = 3; i >= 0; --i)
      serial = serial << 8 | device_->firmware()->memoryByte(static_cast<std::uint16_t>(i));
    return serial;
  }

  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  sim::VirtualDevice& device() { return *device_; }
  platform::VirtualClock& clock() { return *clock_; }

  fs::path root_;
  sim::VirtualDeviceOptions options_;
  platform::HostedConfig config_;

 private:
  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  std::optional<sim::VirtualDevice> device_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
};

TEST_F(UsbFirmwareUpdate, ANewerFileFirmwareGoesDownWithTheSerialNumber) {
  place("current", 0x60001);
  open();
  ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
  EXPECT_EQ(downloads().size(), 1u);
  EXPECT_EQ(runningVersion(), 0x60001u);
  EXPECT_EQ(serialInMemory(), kSerial);
  EXPECT_EQ(record()->usbFirmwareVersion, 0x60001);
  EXPECT_EQ(record()->usbBlockSize, 64 * options_.usbBlockCount);
  std::int32_t serial = 0;
  ASSERT_EQ(KORAX_GetUSBInfo(record(), nullptr, nullptr, nullptr, &serial), KORAX_SUCCESS);
  EXPECT_EQ(serial, static_cast<std::int32_t>(kSerial));
}

// The whole initialization of a Dravik with old firmware: the update first, then the logic through
// the new firmware's forms (from 5.0 the signature is read by request 235).
TEST_F(UsbFirmwareUpdate, InitializeUpdatesTheDravikThenLoadsItsLogic) {
  place("current", 0x60001);
  open();
  InitializationReport report;
  ASSERT_EQ(initializeDevice(record(), 0, &report), KORAX_SUCCESS);
  EXPECT_TRUE(report.usbFirmwareUpdate->downloaded);
  EXPECT_EQ(report.usbFirmwareVersion, 0x60001);
  EXPECT_EQ(record()->usbFirmwareVersion, 0x60001);
  EXPECT_EQ(runningVersion(), 0x60001u);
  EXPECT_EQ(serialInMemory(), kSerial);
  EXPECT_EQ(report.interfaceSignature, 59);
  EXPECT_EQ(device().board().interfaceDesign(), sim::LogicDesign::kInterface1M);
  const auto lines = device().trace().lines();
  const auto download = std::find_if(
      lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("download"); });
  const auto signature = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("vendor in 235");
  });
  ASSERT_NE(download, lines.end());
  EXPECT_LT(download, signature);
}

TEST_F(UsbFirmwareUpdate, InitializeDoesNotDownloadTheSameVersion) {
  place("current", 0x50000);
  open();
  InitializationReport report;
  ASSERT_EQ(initializeDevice(record(), 0, &report), KORAX_SUCCESS);
  EXPECT_FALSE(report.usbFirmwareUpdate->downloaded);
  EXPECT_TRUE(downloads().empty());
  EXPECT_EQ(record()->usbFirmwareVersion, 0x50000);
}

TEST_F(UsbFirmwareUpdate, OnlyANewerVersionGoesDown) {
  const struct {
    std::uint32_t running, file;
    bool downloaded;
  } cases[] = {
      {0x50000, 0x50000, false},
      {0x50000, 0x50001, true},
      {0x50000, 0x4FFFF, false},
      // Unsigned: a file version with the top bit set is newer than any running one.
      {0x70000, 0x80000000u, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    options_.usbFirmwareVersion = c.running;
    place("current", c.file);
    open();
    ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
    EXPECT_EQ(downloads().size(), c.downloaded ? 1u : 0u);
    // The virtual firmware reports major and minor in one byte each: 0x80000000 reads back as 0.
    EXPECT_EQ(static_cast<std::uint32_t>(record()->usbFirmwareVersion),
              c.downloaded ? c.file & 0x00FF00FF : c.running);
  }
}

// Nibbles 10 to 15 travel as the digits A to F: the text stays valid and the device holds the
// serial number's own bytes.
TEST_F(UsbFirmwareUpdate, SerialNumberNibblesAboveNineReachTheDevice) {
  options_.serialNumber = 0xFEDCBA9F;
  place("current", 0x60001);
  open();
  ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
  EXPECT_EQ(runningVersion(), 0x60001u);
  EXPECT_EQ(serialInMemory(), 0xFEDCBA9Fu);

  std::string text = "0123456789abcdefghij";
  writeSerialNumber(text.data() + 9, 0xFEDCBA9F);
  EXPECT_EQ(text,
            "012345678"
            "9FBADCFE"
            "hij");
}

// The serial number goes into the first data record's first four bytes wherever the layout puts
// them; every other byte of the file reaches the device as it stands.
TEST_F(UsbFirmwareUpdate, TheSerialNumberFindsTheFirstDataRecordInEitherLayout) {
  constexpr std::uint32_t kVersion = 0x60001;
  constexpr std::size_t kCodeBytes = 56;
  const std::string compact = sim::dravikFirmwareText(kVersion, kCodeBytes);
  const std::uint8_t segment[] = {0x00, 0x00};
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"spaced layout", spacedLayout(compact)},
      {"extended segment record first", sim::intelHexRecord(0, 2, segment, 2) + compact},
  };
  // Serial number, version, then the code bytes of the virtual firmware's text.
  std::vector<std::uint8_t> expected = {0x10, 0x27, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00};
  for (std::size_t i = 0; i < kCodeBytes; ++i)
    expected.push_back(static_cast<std::uint8_t>(0x75 + i));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options_.serialNumber = 10000;  // 10 27 00 00: the digits 02 where the spaced record type is
    placeFile("current", firmwareFile(kVersion, c.text));
    open();
    ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
    EXPECT_EQ(runningVersion(), kVersion);
    std::vector<std::uint8_t> memory;
    for (std::uint16_t address = 0; address < expected.size(); ++address)
      memory.push_back(device().firmware()->memoryByte(address));
    EXPECT_EQ(memory, expected);
  }
}

TEST_F(UsbFirmwareUpdate, TheSearchTakesTheFirstCandidateInOrder) {
  // Each location holds its own version; the earliest one present wins.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::uint32_t>> files;  // directory, version
    std::string koraxConfig;                                   // relative to the root
    std::uint32_t expected;
  };
#if defined(_WIN32)
  constexpr std::uint32_t kTrailingDotVersion = 0x60006;
#else
  constexpr std::uint32_t kTrailingDotVersion = 0x50000;
#endif
  const Case cases[] = {
      {"current wins",
       {{"current", 0x60001}, {"system", 0x60002}, {"config", 0x60003}},
       "config",
       0x60001},
      {"system next", {{"system", 0x60002}, {"config", 0x60003}}, "config", 0x60002},
      {"value names a directory", {{"config", 0x60003}}, "config", 0x60003},
      {"value ends with a separator", {{"config", 0x60004}}, "config/", 0x60004},
      {"value names the file", {{"config", 0x60005}}, "config/KORAX.U2F", 0x60005},
      // Windows drops a name's trailing dots, so there the value names the file after all.
      {"value names no file", {{"config", 0x60006}}, "config/KORAX.U2F.", kTrailingDotVersion},
      {"no file anywhere", {}, "config", 0x50000},
      {"empty value", {{"config", 0x60007}}, "", 0x50000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    for (const char* name : {"current", "system", "config"}) fs::create_directories(root_ / name);
    config_.registry.clear();
    for (const auto& [directory, version] : c.files) place(directory, version);
    configure(c.koraxConfig.empty() ? "" : path(c.koraxConfig));
    open();
    ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
    EXPECT_EQ(runningVersion(), c.expected);
  }
}

// A value that is neither the file nor a directory is a prefix of the file's name.
TEST_F(UsbFirmwareUpdate, TheRegistryValueAsAPrefix) {
  place("config", 0x60001, "lab-KORAX.U2F");
  configure(path("config/lab-"));
  open();
  ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
  EXPECT_EQ(runningVersion(), 0x60001u);
}

TEST_F(UsbFirmwareUpdate, TheRegistryValueTakesWindowsSeparators) {
  place("config", 0x60001);
  configure(path("config") + "\\");
  open();
  ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
  EXPECT_EQ(runningVersion(), 0x60001u);
}

// A value so long that "\KORAX.U2F" after it overruns the path buffer: that candidate is skipped.
TEST_F(UsbFirmwareUpdate, ACandidateLongerThanThePathBufferIsSkipped) {
#if defined(_WIN32)
  // The file must lie past MAX_PATH (260), where the ANSI calls cannot reach nor remove it.
  GTEST_SKIP() << "needs a path longer than MAX_PATH";
#endif
  fs::path deep = root_ / "config";
  while (deep.string().size() < 266)
    deep /= std::string(std::min<std::size_t>(40, 266 - deep.string().size()), 'd');
  fs::create_directories(deep);
  ASSERT_TRUE(u2f::writeBytes((deep / "KORAX.U2F").string(),
                              firmwareFile(0x60001, sim::dravikFirmwareText(0x60001))));
  configure(deep.string());
  open();
  ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
  EXPECT_TRUE(downloads().empty());
  EXPECT_EQ(runningVersion(), 0x50000u);
}

TEST_F(UsbFirmwareUpdate, AFileWithoutUsableFirmwareMeansNoDownload) {
  const std::string text = sim::dravikFirmwareText(0x60001);
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"not a container", std::vector<std::uint8_t>(text.begin(), text.end())},
      {"no chunk of that function", firmwareFile(0x60001, text, 0x10001)},
      // Sixteen bytes: no room for the serial number.
      {"chunk too short", firmwareFile(0x60001, text.substr(0, 16))},
      {"first data record shorter than the serial number",
       firmwareFile(0x60001, dataRecord(0x0100, 2) + text)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    placeFile("current", c.file);
    open();
    ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
    EXPECT_TRUE(downloads().empty());
    // The final query still ran.
    EXPECT_EQ(device().trace().lines().back().find("vendor in 197"), 0u)
        << device().trace().lines().back();
  }
}

TEST_F(UsbFirmwareUpdate, TheGenericDriverGetsAnyFirmware) {
  options_.koraxUsbDriver = false;
  std::fclose(std::fopen(path("current/TestDravik.on").c_str(), "w"));
  // Through the generic driver the library takes the oldest forms: a firmware below 0x50000.
  options_.usbFirmwareVersion = 0x40000;
  place("current", 0x00001);
  open();
  ASSERT_EQ(record()->usbFirmwareVersion, 0);
  ASSERT_EQ(updateUsbFirmware(record()), KORAX_SUCCESS);
  EXPECT_EQ(downloads().size(), 1u);
  EXPECT_EQ(runningVersion(), 0x00001u);
  EXPECT_EQ(serialInMemory(), 0u);  // eight '0' digits
  EXPECT_EQ(record()->usbFirmwareVersion, 0);
}

TEST_F(UsbFirmwareUpdate, AFailedLoadGives35AfterThePause) {
  place("current", 0x60001);
  open();
  device().faults().add({sim::OperationKind::kControl, kUsbDownload, std::nullopt});
  record()->usbBlockSize = 1;
  const std::uint64_t start = clock().nowMicroseconds();
  korax::UsbFirmwareUpdate update;
  EXPECT_EQ(updateUsbFirmware(record(), &update), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_GE(clock().nowMicroseconds() - start, 10000u);
  EXPECT_STREQ(update.failedStep, "the download");
  EXPECT_TRUE(std::string_view(update.path).ends_with("KORAX.U2F"));
  EXPECT_EQ(update.fileVersion, 0x60001);
  EXPECT_FALSE(update.downloaded);
  EXPECT_EQ(record()->usbBlockSize, 1);  // no read-back after a failed load
}

TEST_F(UsbFirmwareUpdate, AFailedQueryReturnsItsStatus) {
  const struct {
    const char* name;
    bool file;
    std::uint64_t skip;  // information queries that still succeed
    const char* step;    // the step the report names
  } cases[] = {
      {"serial number before the download", true, 0, "the serial number query before the download"},
      {"read-back after the download", true, 1, "reading the block size and version"},
      {"read-back without a file", false, 0, "reading the block size and version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "current" / "KORAX.U2F");
    if (c.file) place("current", 0x60001);
    open();
    device().faults().add(
        {sim::OperationKind::kControl, kUsbVendorRequest, kRequestUsbInfo, c.skip});
    korax::UsbFirmwareUpdate update;
    EXPECT_EQ(updateUsbFirmware(record(), &update), KORAX_ERROR_DRAVIK_COMMUNICATION);
    EXPECT_EQ(record()->usbFirmwareVersion, 0x50000);
    EXPECT_STREQ(update.failedStep, c.step);
    EXPECT_EQ(update.path[0] != '\0', c.file);
  }
}

}  // namespace
}  // namespace korax::testing
