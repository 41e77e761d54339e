// KORAX_LoadUSB: nothing reaches the device from a faulty text; a good one goes down between the
// hold and the release of the FX2's CPU, segment by segment, into the virtual Dravik's memory.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hex_text.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "protocol/driver_codes.h"
#include "sim/virtual_device.h"
#include "transport/device_fixture.h"

namespace korax::testing {
namespace {

const std::string kHold = "single out 160 value=58880 index=0 length=1 data=1";
const std::string kRelease = "single out 160 value=58880 index=0 length=1 data=0";

int32_t load(DeviceRecord* record, const std::string& text) {
  return KORAX_LoadUSB(record, static_cast<int32_t>(text.size()), text.data());
}

class LoadUsb : public DeviceFixture {
 protected:
  void SetUp() override { openDravik(8, 0x70000); }

  // Fails the `failing`-th of the download's driver calls (1 the hold).
  void failCall(int failing) {
    calls_ = 0;
    driver().script = [this,
                       failing](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      if (op.code != kUsbSingleByteRequest && op.code != kUsbDownload) return std::nullopt;
      if (++calls_ != failing) return std::nullopt;
      return platform::driverFailure(platform::kErrorGenFailure);
    };
  }

 private:
  int calls_ = 0;
};

TEST_F(LoadUsb, AFaultOfTheTextReachesNoDriver) {
  const std::string good = dataRecord(0x0000, 16) + endRecord();
  const std::string texts[] = {
      dataRecord(0x0000, 16),  // no end record
      dataRecord(0x0000, 16) + dataRecord(0x2000, 1) + endRecord(),
      ":02FFFF00AABB00\r\n" + endRecord(),            // past 0xFFFF
      ":10000000AABBCC\r\n" + endRecord(),            // count beyond the line
      ":04000000452:01002E\r\n" + endRecord(),        // not a hexadecimal digit
      dataRecord(0x0000, 16) + "\r\n" + endRecord(),  // empty line
      alternatingRecords(4097) + endRecord(),         // segment 4097
      dataRecord(0x0000, 16) + std::string(300, '0') + "\r\n" + endRecord(),
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(load(record(), text), KORAX_ERROR_DRIVER_READ) << text.substr(0, 80);
    EXPECT_TRUE(trace().empty()) << text.substr(0, 80);
  }
  // CR LF of the last line outside the size.
  EXPECT_EQ(KORAX_LoadUSB(record(), static_cast<int32_t>(good.size() - 1), good.data()),
            KORAX_ERROR_DRIVER_READ);
  EXPECT_EQ(KORAX_LoadUSB(record(), 10, nullptr), KORAX_ERROR_DRIVER_READ);
  EXPECT_EQ(KORAX_LoadUSB(record(), -1, good.data()), KORAX_ERROR_DRIVER_READ);
  EXPECT_EQ(KORAX_LoadUSB(record(), 0, good.data()), KORAX_ERROR_DRIVER_READ);
  EXPECT_TRUE(trace().empty());
}

TEST_F(LoadUsb, AnEndRecordAloneHoldsAndReleasesTheCpu) {
  EXPECT_EQ(load(record(), endRecord()), KORAX_SUCCESS);
  EXPECT_EQ(trace(), (std::vector<std::string>{kHold, kRelease}));
}

TEST_F(LoadUsb, StopsAt35WhereADriverCallFails) {
  const std::string text = dataRecord(0x0000, 16) + dataRecord(0x0100, 16) + endRecord();
  const std::vector<std::string> calls = {kHold, "download 0: 16 bytes", "download 256: 16 bytes",
                                          kRelease};
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(failing);
    clearTrace();
    failCall(failing);
    EXPECT_EQ(load(record(), text), KORAX_ERROR_DRAVIK_COMMUNICATION);
    std::vector<std::string> expected(calls.begin(), calls.begin() + failing);
    expected.back() += " -> fail 31";
    EXPECT_EQ(trace(), expected);
  }
}

// The library on a virtual Dravik, end to end on the virtual clock.
class LoadUsbOnTheDravik : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(start(false), KORAX_SUCCESS); }

  // Attaches a Dravik running firmware 5.0 (or with its CPU held in reset) and opens it.
  int32_t start(bool cpuHeld) {
    sim::VirtualDeviceOptions options;
    options.kind = sim::DeviceKind::kDravik;
    options.usbFirmwareVersion = 0x50000;
    options.usbCpuHeld = cpuHeld;
    options.serialNumber = 0x00012345;
    device_.emplace(options, clock_);
    device_->attach(config_);
    config_.clock = clock_;
    config_.currentDirectory = "/nonexistent/korax-test";
    platform_.emplace(config_);
    scoped_.emplace(*platform_);
    const int32_t status = KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0));
    device_->trace().clear();
    return status;
  }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  sim::VirtualDevice& device() { return *device_; }

  // Firmware 0x70003 at 0x0100 (identity and 56 bytes: one segment of 64), and 16 bytes at 0x0040.
  const std::string text_ = [] {
    std::string firmware = sim::dravikFirmwareText(0x70003, 56, 0x0100);
    return firmware.insert(firmware.size() - endRecord().size(), dataRecord(0x0040, 16));
  }();

 private:
  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  platform::HostedConfig config_;
  std::optional<sim::VirtualDevice> device_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
};

TEST_F(LoadUsbOnTheDravik, WritesEachSegmentBetweenHoldAndRelease) {
  ASSERT_EQ(load(record(), text_), KORAX_SUCCESS);
  EXPECT_EQ(device().trace().lines(),
            (std::vector<std::string>{kHold, "download 256: 64 bytes", "download 64: 16 bytes",
                                      kRelease}));
  for (std::uint16_t address = 0x0040; address < 0x0050; ++address)
    ASSERT_EQ(device().firmware()->memoryByte(address), patternByte(address)) << address;
  for (std::uint16_t i = 0; i < 56; ++i)
    ASSERT_EQ(device().firmware()->memoryByte(0x0108 + i), static_cast<std::uint8_t>(0x75 + i));
  // The new firmware runs: it identifies itself by the bytes at the first address written.
  EXPECT_FALSE(device().firmware()->cpuHeld());
  std::int32_t version = 0, serial = -1;
  ASSERT_EQ(KORAX_GetUSBInfo(record(), nullptr, nullptr, &version, &serial), KORAX_SUCCESS);
  EXPECT_EQ(version, 0x70003);
  EXPECT_EQ(serial, 0);  // the text's serial-number field, left 0
}

TEST_F(LoadUsbOnTheDravik, AFailedWriteLeavesTheCpuInReset) {
  device().faults().add({sim::OperationKind::kControl, kUsbDownload, std::nullopt, 1});
  EXPECT_EQ(load(record(), text_), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(device().trace().lines(),
            (std::vector<std::string>{kHold, "download 256: 64 bytes",
                                      "download 64: 16 bytes -> fail 31"}));
  EXPECT_TRUE(device().firmware()->cpuHeld());
  EXPECT_EQ(device().firmware()->version(), 0x50000u);
}

TEST_F(LoadUsbOnTheDravik, AFaultyTextLeavesTheRunningFirmwareAlone) {
  EXPECT_EQ(load(record(), dataRecord(0x2000, 1) + text_), KORAX_ERROR_DRIVER_READ);
  EXPECT_TRUE(device().trace().lines().empty());
  EXPECT_FALSE(device().firmware()->cpuHeld());
  std::int32_t version = 0;
  ASSERT_EQ(KORAX_GetUSBInfo(record(), nullptr, nullptr, &version, nullptr), KORAX_SUCCESS);
  EXPECT_EQ(version, 0x50000);
}

// A Dravik whose microcontroller is held in reset answers no firmware request: the open gives 35
// but keeps the handle, so a download through that record brings the device back.
class ADravikHeldInReset : public LoadUsbOnTheDravik {
 protected:
  void SetUp() override {}
};

TEST_F(ADravikHeldInReset, IsBroughtBackByALoadThroughTheRecordOfTheFailedOpen) {
  ASSERT_EQ(start(true), KORAX_ERROR_DRAVIK_COMMUNICATION);
  ASSERT_EQ(load(record(), text_), KORAX_SUCCESS);
  EXPECT_FALSE(device().firmware()->cpuHeld());
  EXPECT_EQ(KORAX_Close(record()), 1);
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0)), KORAX_SUCCESS);
  std::int32_t version = 0;
  ASSERT_EQ(KORAX_GetUSBInfo(record(), nullptr, nullptr, &version, nullptr), KORAX_SUCCESS);
  EXPECT_EQ(version, 0x70003);
  EXPECT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
}

}  // namespace
}  // namespace korax::testing
