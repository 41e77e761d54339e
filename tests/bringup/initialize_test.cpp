// Initialization end to end on the virtual device: which logic each device ends up running, what
// the record and the report hold, the signature and ready failures, and the shut-down words.
#include "bringup/initialize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bringup/logic_images.h"
#include "protocol/driver_codes.h"
#include "support/virtual_device_fixture.h"
#include "transport/shutdown_words.h"
#include "u2f/temp_dir.h"

namespace korax::testing {
namespace {

using sim::DeviceKind;
using sim::LogicDesign;
using sim::VirtualDeviceOptions;

constexpr int32_t k1M = 0x100000;
constexpr int32_t k256K = 0x40000;

class Initialization : public VirtualDeviceFixture {
 protected:
  // Lets the library find the Dravik through the generic driver ("TestDravik.on").
  void markTestDravik() {
    std::fclose(std::fopen(directory_.file("TestDravik.on").c_str(), "w"));
    config_.currentDirectory = directory_.file("");
  }
  std::size_t tracedCount(const std::string& line) {
    const auto lines = device().trace().lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  bool traced(const std::string& line) { return tracedCount(line) > 0; }
  // After the self-test run: its sequence and interval are the record's, the acquisition is reset
  // and the FIFO counts are 0; the run itself succeeded.
  void expectStateAfterTheSelfTest() {
    EXPECT_EQ(report.selfTestStatus, KORAX_SUCCESS);
    EXPECT_EQ(record()->readyLight, 1);
    EXPECT_EQ(record()->fifoIsReset, 1);
    EXPECT_EQ(record()->fifoReadCount, 0);
    EXPECT_EQ(record()->fifoWriteCount, 0);
    EXPECT_EQ(record()->sequenceLength, 1);
    EXPECT_EQ(record()->sequenceCache[0], 0x3800u);
    EXPECT_EQ(record()->samplingInterval, 4);
    EXPECT_EQ(record()->samplingMode, 0);
  }

  InitializationReport report;

 private:
  TempDir directory_;
};

// ---- The PCI card: FIFO size and isolated logic ----

struct PciCase {
  const char* name;
  std::uint32_t fifoSamples;
  bool romFails;
  int32_t type;
  LogicDesign isolated;
  int32_t fifoSize;
  LogicDesign interface;
};

class PciInitialization : public Initialization, public ::testing::WithParamInterface<PciCase> {};

TEST_P(PciInitialization, LoadsTheLogicTheTypeAndTheRomChoose) {
  const PciCase& c = GetParam();
  VirtualDeviceOptions options;
  options.fifoSamples = c.fifoSamples;
  attach(options);
  open();
  // The first read after the open is the FIFO-size probe's ROM byte.
  if (c.romFails) device().faults().add({sim::OperationKind::kRead, std::nullopt, std::nullopt});
  ASSERT_EQ(initializeDevice(record(), c.type, &report), KORAX_SUCCESS);
  EXPECT_EQ(device().board().isolatedDesign(), c.isolated);
  EXPECT_EQ(device().board().interfaceDesign(), c.interface);
  EXPECT_EQ(record()->fifoSize, c.fifoSize);
  EXPECT_EQ(report.fifoSize, c.fifoSize);
  EXPECT_EQ(report.loaderSignature, 60);
  EXPECT_EQ(report.isolatedSignature, 60);
  EXPECT_EQ(report.interfaceSignature, 59);
  EXPECT_EQ(record()->readyLight, 1);
  EXPECT_TRUE(device().board().readyLight());
  EXPECT_FALSE(report.usbFirmwareUpdate.has_value());
  EXPECT_FALSE(report.usbFirmwareVersion.has_value());
  expectStateAfterTheSelfTest();
}

INSTANTIATE_TEST_SUITE_P(
    Cards, PciInitialization,
    ::testing::Values(
        PciCase{"Standard1M", 0x100000, false, 0, LogicDesign::kIsolatedStandard, k1M,
                LogicDesign::kInterface1M},
        PciCase{"PhaseShift256K", 0x40000, false, 1, LogicDesign::kIsolatedPhaseShift, k256K,
                LogicDesign::kInterface256K},
        PciCase{"DynamicClamp1M", 0x100000, false, 2, LogicDesign::kIsolatedDynamicClamp, k1M,
                LogicDesign::kInterface1M},
        PciCase{"Type3IsStandard", 0x100000, false, 3, LogicDesign::kIsolatedStandard, k1M,
                LogicDesign::kInterface1M},
        PciCase{"TypeMinus1IsStandard", 0x40000, false, -1, LogicDesign::kIsolatedStandard, k256K,
                LogicDesign::kInterface256K},
        // A 1M card whose ROM cannot be read is taken for 256K and gets the 256K logic.
        PciCase{"UnreadableRomGives256K", 0x100000, true, 0, LogicDesign::kIsolatedStandard, k256K,
                LogicDesign::kInterface256K}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- The Dravik on each firmware form, and through the generic driver ----

struct DravikCase {
  const char* name;
  std::uint32_t firmware;
  bool genericDriver;
  int32_t recordFirmware;  // what the record holds afterwards
  bool selectsFifoWrite;   // step 18: the write select once, from 5.0
};

class DravikInitialization : public Initialization,
                             public ::testing::WithParamInterface<DravikCase> {};

TEST_P(DravikInitialization, LoadsAndVerifiesTheLogic) {
  const DravikCase& c = GetParam();
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  options.usbFirmwareVersion = c.firmware;
  options.fifoSamples = 0x40000;
  options.koraxUsbDriver = !c.genericDriver;
  attach(options);
  if (c.genericDriver) markTestDravik();
  open();
  device().trace().clear();
  ASSERT_EQ(initializeDevice(record(), 2, &report), KORAX_SUCCESS);
  EXPECT_EQ(device().board().isolatedDesign(), LogicDesign::kIsolatedDynamicClamp);
  EXPECT_EQ(device().board().interfaceDesign(), LogicDesign::kInterface256K);
  EXPECT_EQ(report.loaderSignature, 60);
  EXPECT_EQ(report.isolatedSignature, 60);
  EXPECT_EQ(report.interfaceSignature, 59);
  EXPECT_EQ(report.fifoSize, k256K);
  EXPECT_EQ(record()->usbFirmwareVersion, c.recordFirmware);
  EXPECT_EQ(report.usbFirmwareVersion, c.recordFirmware);
  EXPECT_EQ(report.usbBlockSize, 512);
  EXPECT_FALSE(report.usbFirmwareUpdate->downloaded);
  EXPECT_STREQ(report.usbFirmwareUpdate->path, "");  // no firmware file anywhere
  EXPECT_TRUE(device().board().readyLight());
  EXPECT_EQ(traced("vendor out 234 value=4099 index=0"), c.selectsFifoWrite);
  expectStateAfterTheSelfTest();
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, DravikInitialization,
    ::testing::Values(DravikCase{"Dravik2_0", 0x20000, false, 0x20000, false},
                      DravikCase{"Dravik5_0", 0x50000, false, 0x50000, true},
                      DravikCase{"Dravik5_2", 0x50002, false, 0x50002, true},
                      DravikCase{"Dravik6_0", 0x60000, false, 0x60000, true},
                      DravikCase{"Dravik7_0", 0x70000, false, 0x70000, true},
                      // The generic driver reports version 0: the oldest forms throughout.
                      DravikCase{"GenericDriver", 0x40000, true, 0, false}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- A wrong image or a device that is not ready ----

// A copy of the standard isolated image cut short (padded with 0 bits): its frames break, and the
// loader then reports 61.
const std::array<std::uint8_t, kIsolatedImageBytes> kTruncatedIsolated = [] {
  std::array<std::uint8_t, kIsolatedImageBytes> image{};
  std::copy_n(isolatedImageStandard, 1000, image.begin());
  return image;
}();

struct FailureCase {
  const char* name;
  DeviceKind kind;
  const std::uint8_t* interfaceImage;  // for KORAX_InitializeCustom
  const std::uint8_t* isolatedImage;
  std::optional<LogicDesign> wrongSignatureOf;  // fault: this logic reports 44
  bool readyNeverComes;
  int32_t status;
  std::array<std::optional<int32_t>, 3> signatures;  // loader, isolated, interface
};

class FailedInitialization : public Initialization,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedInitialization, StopsWithTheStatusOfTheFirstFailingStep) {
  const FailureCase& c = GetParam();
  VirtualDeviceOptions options;
  options.kind = c.kind;
  attach(options);
  if (c.wrongSignatureOf) device().faults().signatures[*c.wrongSignatureOf] = 44;
  device().faults().readyNeverComes = c.readyNeverComes;
  open();
  EXPECT_EQ(initializeDeviceCustom(record(), c.interfaceImage, c.isolatedImage, &report), c.status);
  EXPECT_EQ(report.loaderSignature, c.signatures[0]);
  EXPECT_EQ(report.isolatedSignature, c.signatures[1]);
  EXPECT_EQ(report.interfaceSignature, c.signatures[2]);
  // Every failure comes before the ready light is turned on.
  EXPECT_EQ(record()->readyLight, 0);
  EXPECT_FALSE(device().board().readyLight());
  EXPECT_FALSE(report.selfTestStatus.has_value());
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedInitialization,
                         ::testing::Values(FailureCase{"LoaderReportsAnotherSignature",
                                                       DeviceKind::kPciCard,
                                                       nullptr,
                                                       nullptr,
                                                       LogicDesign::kLoader,
                                                       false,
                                                       KORAX_ERROR_LOADER_SIGNATURE,
                                                       {44, {}, {}}},
                                           FailureCase{"TruncatedIsolatedImage",
                                                       DeviceKind::kPciCard,
                                                       nullptr,
                                                       kTruncatedIsolated.data(),
                                                       std::nullopt,
                                                       false,
                                                       KORAX_ERROR_ISOLATED_SIGNATURE,
                                                       {60, 61, {}}},
                                           FailureCase{"RomProgrammerAsInterface",
                                                       DeviceKind::kPciCard,
                                                       romProgrammerImage,
                                                       nullptr,
                                                       std::nullopt,
                                                       false,
                                                       KORAX_ERROR_INTERFACE_SIGNATURE,
                                                       {60, 60, 58}},
                                           FailureCase{"LoaderAsInterfaceOnTheDravik",
                                                       DeviceKind::kDravik,
                                                       loaderImage,
                                                       nullptr,
                                                       std::nullopt,
                                                       false,
                                                       KORAX_ERROR_INTERFACE_SIGNATURE,
                                                       {60, 60, 60}},
                                           // Without logic the bus reads all ones, ready included:
                                           // the wait after the loads fails.
                                           FailureCase{"PciCardNeverReady",
                                                       DeviceKind::kPciCard,
                                                       nullptr,
                                                       nullptr,
                                                       std::nullopt,
                                                       true,
                                                       KORAX_ERROR_READY_TIMEOUT,
                                                       {60, 60, 59}},
                                           FailureCase{"DravikNeverReady",
                                                       DeviceKind::kDravik,
                                                       nullptr,
                                                       nullptr,
                                                       std::nullopt,
                                                       true,
                                                       KORAX_ERROR_READY_TIMEOUT,
                                                       {60, 60, 59}}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- The steps in their order, on the wire ----

// The PCI card's words from the probe to the ready light, image runs left out: the probe's ROM
// byte, the ready wait, the shut-down words, then each load followed by its signature read, the
// second ready wait and the configuration word with the light.
TEST_F(Initialization, SendsTheStepsInTheirOrder) {
  attach({});
  open();
  device().trace().clear();
  ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
  std::vector<std::string> steps;
  for (const std::string& line : device().trace().lines()) {
    if (line.find("words)") != std::string::npos) continue;  // an image run
    // A ready wait polls as long as the device is busy ("read 4: 1 word x 39"): one step.
    steps.push_back(line.starts_with("read 4: 1 word") ? "read 4: 1 word" : line);
    if (line == "write 0: 2011") break;
  }
  const std::vector<std::string> readStatus = {"select 0", "write 0: 1002", "select 4",
                                               "read 4: 1 word"};
  std::vector<std::string> expected = {"write 0: 8000", "write 0: 8002", "select 4",
                                       "write 4: 0003", "read 4: 1 word"};
  auto add = [&expected](const std::vector<std::string>& lines) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  };
  add({"select 0", "write 0: 8000"});
  add({"write 0: 1002", "select 4", "read 4: 1 word"});  // ready wait
  add({"select 0", "write 0: 2000 4000 1000 8000"});
  const std::vector<std::string> commandLoad = {
      "write 0: 8000", "write 0: 8008",     "write 0: 8009", "write 0: 8008",
      "write 0: 8009", "write 0: 800b x 4", "write 0: 8009"};
  add(commandLoad);
  add({"write 0: 1002", "select 4", "read 4: 1 word"});  // loader signature
  add({"write 4: 0001", "write 4: 0000", "write 4: 0001", "write 4: 0000", "write 4: 0002"});
  for (int i = 0; i < 4; ++i) add({"write 4: 0006", "write 4: 0002"});
  add(readStatus);  // isolated signature
  add({"select 0"});
  add(commandLoad);
  add({"write 0: 1002", "select 4", "read 4: 1 word"});  // interface signature
  add(readStatus);                                       // ready wait
  add({"select 0", "write 0: 2011"});
  EXPECT_THAT(steps, ::testing::ElementsAreArray(expected));
}

// ---- What the record holds ----

TEST_F(Initialization, InitializeClearsTheFifoCountsAndKeepsTheInputModes) {
  attach({});
  open();
  record()->fifoReadCount = 77;
  record()->fifoWriteCount = 88;
  record()->inputModeControl = 1;
  record()->inputModeConfig = 1;
  ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
  EXPECT_EQ(record()->fifoReadCount, 0);
  EXPECT_EQ(record()->fifoWriteCount, 0);
  EXPECT_EQ(record()->inputModeControl, 1);
  EXPECT_EQ(record()->inputModeConfig, 1);
  EXPECT_EQ(record()->readyLight, 1);
  EXPECT_EQ(record()->fifoSize, k1M);
  // The ready light's configuration word carries no other flag, whatever the record holds.
  EXPECT_TRUE(traced("write 0: 2011"));
}

// The acquisition logic loaded again comes up with its FIFO counters not cleared: a second
// initialization on the same record must reset them as the first did, whatever the record says of
// its last reset (the Dravik's one-request self-test leaves the record marked as reset).
class SecondInitialization : public Initialization,
                             public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(SecondInitialization, ResetsTheNewLogicsFifo) {
  VirtualDeviceOptions options;
  if (GetParam() != 0) {
    options.kind = DeviceKind::kDravik;
    options.usbFirmwareVersion = GetParam();
  }
  attach(options);
  open();
  for (int pass = 1; pass <= 2; ++pass) {
    ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
    std::int32_t available = -1;
    std::int32_t overflow = -1;
    ASSERT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
    EXPECT_EQ(overflow, 0) << "pass " << pass;
    EXPECT_LT(available, 16) << "pass " << pass << ": only the self-test's samples";
  }
}

// The PCI card, and the Dravik with and without its one-request short run.
INSTANTIATE_TEST_SUITE_P(Devices, SecondInitialization, ::testing::Values(0u, 0x20000u, 0x70000u));

TEST_F(Initialization, InitializeCustomClearsTheInputModesAndKeepsTheUsbSettingsOfTheOpen) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  options.usbFirmwareVersion = 0x60000;
  attach(options);
  open();
  record()->inputModeControl = 1;
  record()->inputModeConfig = 1;
  record()->usbBlockSize = 64;  // not what the firmware says: the custom form does not ask again
  ASSERT_EQ(KORAX_InitializeCustom(record(), nullptr, nullptr), KORAX_SUCCESS);
  EXPECT_EQ(record()->inputModeControl, 0);
  EXPECT_EQ(record()->inputModeConfig, 0);
  EXPECT_EQ(record()->usbBlockSize, 64);
  EXPECT_EQ(record()->usbFirmwareVersion, 0x60000);
  EXPECT_EQ(record()->fifoSize, k1M);
  EXPECT_EQ(device().board().isolatedDesign(), LogicDesign::kIsolatedStandard);
  EXPECT_EQ(device().board().interfaceDesign(), LogicDesign::kInterface1M);
}

TEST_F(Initialization, ARecordWithoutADeviceGets3) {
  std::vector<std::uint8_t> never(16500, 0);
  auto* unopened = reinterpret_cast<DeviceRecord*>(never.data());
  EXPECT_EQ(KORAX_Initialize(unopened, 0), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(KORAX_InitializeCustom(nullptr, nullptr, nullptr), KORAX_ERROR_DRIVER_NOT_INSTALLED);
}

// ---- The shut-down words ----

// The self-test run reads its two inputs into a buffer that starts as the shut-down words: that
// must be a copy, or every later close and initialization would send the inputs instead.
TEST_F(Initialization, TheShutDownWordsStayTheSameThroughInitializationsAndCloses) {
  for (const DeviceKind kind : {DeviceKind::kPciCard, DeviceKind::kDravik}) {
    SCOPED_TRACE(kind == DeviceKind::kPciCard ? "PCI card" : "Dravik");
    VirtualDeviceOptions options;
    options.kind = kind;
    options.usbFirmwareVersion = 0x40000;  // command runs as bulk writes, shown word by word
    attach(options);
    const std::string shutdown = kind == DeviceKind::kPciCard
                                     ? "write 0: 2000 4000 1000 8000"
                                     : "bulk-write pipe 2: 8 bytes [2000 4000 1000 8000]";
    for (int round = 0; round < 2; ++round) {
      open();
      ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
      ASSERT_EQ(KORAX_Close(record()), 1);
    }
    scoped_.reset();
    EXPECT_EQ(tracedCount(shutdown), 4u);  // each initialization's step and each close
    EXPECT_EQ(kShutdownWords, (std::array<std::uint16_t, 4>{0x2000, 0x4000, 0x1000, 0x8000}));
  }
}

}  // namespace
}  // namespace korax::testing
