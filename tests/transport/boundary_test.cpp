// Every exported function that takes a record, one line each in a table that is held against the
// list the build makes from korax.h:
// - on a record that holds no open device: a status, no crash, and not one driver operation
//   (neither in the wire trace nor charged to the clock, which also counts calls on handles that
//   no endpoint answers);
// - on an open device, with a null pointer for every pointer argument: no crash, and either the
//   function's status for a missing buffer before any device traffic, or, where a pointer may be
//   null, the call done without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "record_functions.h"
#include "support/virtual_device_fixture.h"
#include "transport/device_fixture.h"

namespace korax::testing {
namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;

// Outputs a function may write; each starts as a sentinel that must survive.
struct Outputs {
  Outputs() { bytes.fill(0x5A); }
  int32_t values[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  uint16_t words[2] = {0x5A5A, 0x5A5A};
  uint64_t wide[2] = {0x5A5A5A5A5A5A5A5A, 0x5A5A5A5A5A5A5A5A};
  void* handle = reinterpret_cast<void*>(std::uintptr_t{0x5A5A5A5A});
  std::array<uint8_t, 4096> bytes;
  bool operator==(const Outputs&) const = default;
  uint32_t* unsignedValue() { return reinterpret_cast<uint32_t*>(&values[0]); }
};

// Inputs a function may read.
const std::array<uint8_t, 4096> kBlock = {};
const int32_t kEntries[] = {0x3800};
const int32_t kRanges[8] = {};
const uint16_t kSamples[2] = {0x1234, 0x5678};
const char kHexText[] = ":00000001FF\r\n";

// What a function does with a record that holds no device.
enum class Rule {
  kRefuses,            // returns `noDevice`, writes nothing
  kAnswersFromRecord,  // answers from what opening decoded (any record but a null one)
  kOpens,              // gives the record a device: only a null record is refused
};

// A result on an open PCI card and on an open Dravik.
struct OnEach {
  int32_t pci;
  int32_t dravik;
};
constexpr OnEach onBoth(int32_t status) {
  return {status, status};
}

struct DeviceFunction {
  const char* name;
  std::function<int32_t(DeviceRecord*, Outputs&)> call;
  int32_t noDevice = KORAX_ERROR_DRIVER_NOT_INSTALLED;
  Rule rule = Rule::kRefuses;
  // The call with a null pointer for every pointer argument (empty when it takes none), and what
  // it gives on an open, initialized device.
  std::function<int32_t(DeviceRecord*)> withNulls = nullptr;
  OnEach nullsGive = onBoth(KORAX_SUCCESS);
};

// One line per exported function that takes a record; a new one fails the test below until it has
// its line here.
const DeviceFunction kDeviceFunctions[] = {
    // Record and status texts: the text of a code needs no record at all.
    {.name = "KORAX_GetStatusText",
     .call =
         [](DeviceRecord* r, Outputs&) {
           char text[8];
           return KORAX_GetStatusText(r, 15, text, sizeof text);
         },
     .noDevice = KORAX_ERROR_UNKNOWN_STATUS,
     .withNulls = [](DeviceRecord* r) { return KORAX_GetStatusText(r, 0, nullptr, 8); }},
    // Register access.
    {.name = "KORAX_SingleWriteROM34",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SingleWriteROM34(r, 0, 0x1002); }},
    {.name = "KORAX_SingleReadROM4",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_SingleReadROM4(r, &o.words[0]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_SingleReadROM4(r, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_READ_LENGTH)},
    // Opening and closing.
    {.name = "KORAX_Open",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_Open(r, KORAX_SELECTOR_PCI(0)); },
     .rule = Rule::kOpens},
    {.name = "KORAX_Close",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_Close(r); },
     .noDevice = 1},
    {.name = "KORAX_GetDeviceInfo",
     .call = [](DeviceRecord* r,
                Outputs& o) { return KORAX_GetDeviceInfo(r, &o.values[0], &o.values[1]); },
     .rule = Rule::kAnswersFromRecord,
     .withNulls = [](DeviceRecord* r) { return KORAX_GetDeviceInfo(r, nullptr, nullptr); }},
    {.name = "KORAX_GetUSBInfo",
     .call =
         [](DeviceRecord* r, Outputs& o) {
           return KORAX_GetUSBInfo(r, &o.values[0], &o.values[1], &o.values[2], &o.values[3]);
         },
     .withNulls =
         [](DeviceRecord* r) { return KORAX_GetUSBInfo(r, nullptr, nullptr, nullptr, nullptr); },
     .nullsGive = {KORAX_ERROR_NOT_IMPLEMENTED, KORAX_SUCCESS}},
    // Driver services. The library's version needs no device.
    {.name = "KORAX_GetVersion",
     .call =
         [](DeviceRecord* r, Outputs&) {
           VersionRecord library;
           return KORAX_GetVersion(r, &library, nullptr);
         },
     .noDevice = KORAX_SUCCESS,
     .withNulls = [](DeviceRecord* r) { return KORAX_GetVersion(r, nullptr, nullptr); }},
    {.name = "KORAX_GetDriverHandle",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_GetDriverHandle(r, &o.handle); },
     .withNulls = [](DeviceRecord* r) { return KORAX_GetDriverHandle(r, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_OUT_OF_MEMORY)},
    {.name = "KORAX_Reserve",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_Reserve(r, &o.values[0]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_Reserve(r, nullptr); }},
    {.name = "KORAX_Release", .call = [](DeviceRecord* r, Outputs&) { return KORAX_Release(r); }},
    {.name = "KORAX_AllocateMemory",
     .call = [](DeviceRecord* r,
                Outputs& o) { return KORAX_AllocateMemory(r, 16, o.unsignedValue()); },
     .withNulls = [](DeviceRecord* r) { return KORAX_AllocateMemory(r, 16, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_OUT_OF_MEMORY)},
    {.name = "KORAX_FreeMemory",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_FreeMemory(r); }},
    {.name = "KORAX_ReadPCIConfig",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_ReadPCIConfig(r, o.bytes.data()); },
     .withNulls = [](DeviceRecord* r) { return KORAX_ReadPCIConfig(r, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_OUT_OF_MEMORY)},
    // The Dravik has no configuration header to write, so it reads nothing.
    {.name = "KORAX_WritePCIConfig",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_WritePCIConfig(r, kBlock.data()); },
     .withNulls = [](DeviceRecord* r) { return KORAX_WritePCIConfig(r, nullptr); },
     .nullsGive = {KORAX_ERROR_OUT_OF_MEMORY, KORAX_SUCCESS}},
    // Bring-up. A null image is the built-in one.
    {.name = "KORAX_LoadUSB",
     .call = [](DeviceRecord* r,
                Outputs&) { return KORAX_LoadUSB(r, sizeof kHexText - 1, kHexText); },
     .withNulls = [](DeviceRecord* r) { return KORAX_LoadUSB(r, sizeof kHexText - 1, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_DRIVER_READ)},
    {.name = "KORAX_Initialize",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_Initialize(r, 0); }},
    {.name = "KORAX_InitializeCustom",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_InitializeCustom(r, nullptr, nullptr); },
     .withNulls = [](DeviceRecord* r) { return KORAX_InitializeCustom(r, nullptr, nullptr); }},
    // Acquisition set-up.
    {.name = "KORAX_InitializeAcquisition",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_InitializeAcquisition(r); }},
    {.name = "KORAX_SetSequence",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetSequence(r, 1, kEntries); },
     .withNulls = [](DeviceRecord* r) { return KORAX_SetSequence(r, 1, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_WRITE_LENGTH)},
    {.name = "KORAX_SetSamplingInterval",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetSamplingInterval(r, 4, 1); }},
    {.name = "KORAX_SetRange",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetRange(r, kRanges); },
     .withNulls = [](DeviceRecord* r) { return KORAX_SetRange(r, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_WRITE_LENGTH)},
    {.name = "KORAX_SetExternalTriggerMode",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetExternalTriggerMode(r, 1, 1); }},
    {.name = "KORAX_SetDigitalInputMode",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetDigitalInputMode(r, 1, 1); }},
    {.name = "KORAX_SetBank",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetBank(r, 1); }},
    {.name = "KORAX_SetDACShift",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetDACShift(r, 1); }},
    {.name = "KORAX_Stop", .call = [](DeviceRecord* r, Outputs&) { return KORAX_Stop(r); }},
    // FIFO transfer and status. The availability counts may be left out.
    {.name = "KORAX_WriteFIFO",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_WriteFIFO(r, 2, kSamples); },
     .withNulls = [](DeviceRecord* r) { return KORAX_WriteFIFO(r, 2, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_WRITE_LENGTH)},
    {.name = "KORAX_ReadFIFO",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_ReadFIFO(r, 2, o.words); },
     .withNulls = [](DeviceRecord* r) { return KORAX_ReadFIFO(r, 2, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_READ_LENGTH)},
    {.name = "KORAX_GetFIFOReadAvailable",
     .call = [](DeviceRecord* r,
                Outputs& o) { return KORAX_GetFIFOReadAvailable(r, &o.values[0]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_GetFIFOReadAvailable(r, nullptr); }},
    {.name = "KORAX_GetFIFOReadAvailableOverflow",
     .call =
         [](DeviceRecord* r, Outputs& o) {
           return KORAX_GetFIFOReadAvailableOverflow(r, &o.values[0], &o.values[1]);
         },
     .withNulls =
         [](DeviceRecord* r) { return KORAX_GetFIFOReadAvailableOverflow(r, nullptr, nullptr); }},
    {.name = "KORAX_GetFIFOWriteAvailable",
     .call = [](DeviceRecord* r,
                Outputs& o) { return KORAX_GetFIFOWriteAvailable(r, &o.values[0]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_GetFIFOWriteAvailable(r, nullptr); }},
    {.name = "KORAX_GetFIFOSize",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_GetFIFOSize(r); },
     .noDevice = 0},
    {.name = "KORAX_GetFIFOOverflow",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_GetFIFOOverflow(r, &o.values[0]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_GetFIFOOverflow(r, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_READ_LENGTH)},
    {.name = "KORAX_IsClipping",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_IsClipping(r, &o.values[0]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_IsClipping(r, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_READ_LENGTH)},
    // Run control and timers. The timers' outputs may be left out; the PCI card has no timers.
    {.name = "KORAX_Start",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_Start(r, 0, 0, 1, 0); }},
    {.name = "KORAX_StartByTimer",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_StartByTimer(r, 0, 0, 1, 0, 1000); }},
    {.name = "KORAX_StartUSBDC",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_StartUSBDC(r, 0, 0, 1); }},
    {.name = "KORAX_StopAndInitialize",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_StopAndInitialize(r, 1, 1); }},
    {.name = "KORAX_SetupAcquisition",
     .call =
         [](DeviceRecord* r, Outputs&) {
           return KORAX_SetupAcquisition(r, 1, 1, 1, kEntries, 4, 0, 1, 0, 0, 1, 0);
         },
     .withNulls =
         [](DeviceRecord* r) {
           return KORAX_SetupAcquisition(r, 1, 1, 1, nullptr, 4, 0, 1, 0, 0, 1, 0);
         },
     .nullsGive = onBoth(KORAX_ERROR_WRITE_LENGTH)},
    {.name = "KORAX_SmallRun",
     .call =
         [](DeviceRecord* r, Outputs& o) {
           return KORAX_SmallRun(r, 1, kEntries, 4, 0, 2, kSamples, 2, o.words, 0, 0);
         },
     .withNulls =
         [](DeviceRecord* r) {
           return KORAX_SmallRun(r, 1, nullptr, 4, 0, 2, nullptr, 2, nullptr, 0, 0);
         },
     .nullsGive = onBoth(KORAX_ERROR_WRITE_LENGTH)},
    {.name = "KORAX_GetTimer",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_GetTimer(r, &o.wide[0]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_GetTimer(r, nullptr); },
     .nullsGive = {KORAX_ERROR_NOT_IMPLEMENTED, KORAX_SUCCESS}},
    {.name = "KORAX_GetAcqTimer",
     .call = [](DeviceRecord* r,
                Outputs& o) { return KORAX_GetAcqTimer(r, &o.wide[0], &o.wide[1]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_GetAcqTimer(r, nullptr, nullptr); },
     .nullsGive = {KORAX_ERROR_NOT_IMPLEMENTED, KORAX_SUCCESS}},
    {.name = "KORAX_ControlTimers",
     .call = [](DeviceRecord* r,
                Outputs& o) { return KORAX_ControlTimers(r, 0, &o.values[0], 0, &o.values[1]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_ControlTimers(r, 0, nullptr, 0, nullptr); },
     .nullsGive = {KORAX_ERROR_NOT_IMPLEMENTED, KORAX_SUCCESS}},
    // Auxiliary digital I/O. The USB digital input may be left out; the PCI card has none.
    {.name = "KORAX_WriteAuxiliaryDigitalOutput",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_WriteAuxiliaryDigitalOutput(r, 5); }},
    {.name = "KORAX_SetReadyLight",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetReadyLight(r, 1); }},
    {.name = "KORAX_SetUSBDigitalOutput",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetUSBDigitalOutput(r, 1); }},
    {.name = "KORAX_GetUSBDigitalInput",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_GetUSBDigitalInput(r, &o.values[0]); },
     .withNulls = [](DeviceRecord* r) { return KORAX_GetUSBDigitalInput(r, nullptr); },
     .nullsGive = {KORAX_ERROR_NOT_IMPLEMENTED, KORAX_SUCCESS}},
    {.name = "KORAX_SetUSBUserBit",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_SetUSBUserBit(r, 1); }},
    // Device program ROM.
    {.name = "KORAX_ReadROM",
     .call = [](DeviceRecord* r, Outputs& o) { return KORAX_ReadROM(r, 0, 10, o.bytes.data()); },
     .withNulls = [](DeviceRecord* r) { return KORAX_ReadROM(r, 0, 10, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_READ_LENGTH)},
    {.name = "KORAX_WriteROM",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_WriteROM(r, 0, kBlock.data()); },
     .withNulls = [](DeviceRecord* r) { return KORAX_WriteROM(r, 0, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_WRITE_LENGTH)},
    // PCI card ROM and serial number: the Dravik has no such ROM.
    {.name = "KORAX_ReadPCIROMSector",
     .call = [](DeviceRecord* r,
                Outputs& o) { return KORAX_ReadPCIROMSector(r, 0, o.bytes.data()); },
     .withNulls = [](DeviceRecord* r) { return KORAX_ReadPCIROMSector(r, 0, nullptr); },
     .nullsGive = {KORAX_ERROR_READ_LENGTH, KORAX_ERROR_ROM_NOT_SUPPORTED}},
    {.name = "KORAX_WritePCIROMSector",
     .call = [](DeviceRecord* r, Outputs&) { return KORAX_WritePCIROMSector(r, 0, kBlock.data()); },
     .withNulls = [](DeviceRecord* r) { return KORAX_WritePCIROMSector(r, 0, nullptr); },
     .nullsGive = {KORAX_ERROR_WRITE_LENGTH, KORAX_ERROR_ROM_NOT_SUPPORTED}},
    {.name = "KORAX_GetPCISerialNumber",
     .call = [](DeviceRecord* r,
                Outputs& o) { return KORAX_GetPCISerialNumber(r, o.unsignedValue()); },
     .withNulls = [](DeviceRecord* r) { return KORAX_GetPCISerialNumber(r, nullptr); },
     .nullsGive = onBoth(KORAX_ERROR_READ_LENGTH)},
};

// The table names every exported function of korax.h that takes a record, each once, and no other.
TEST(DeviceFunctionTable, NamesEachFunctionOfTheHeaderThatTakesARecord) {
  const std::set<std::string> declared(std::begin(kRecordFunctions), std::end(kRecordFunctions));
  std::multiset<std::string> named;
  for (const DeviceFunction& function : kDeviceFunctions) named.insert(function.name);
  std::vector<std::string> missing;
  std::vector<std::string> unknown;
  std::ranges::set_difference(declared, named, std::back_inserter(missing));
  std::ranges::set_difference(named, declared, std::back_inserter(unknown));
  EXPECT_THAT(missing, ::testing::IsEmpty()) << "functions of korax.h without a line";
  EXPECT_THAT(unknown, ::testing::IsEmpty()) << "lines of functions korax.h lacks, or second lines";
}

// A record that holds no device, and how it came to be.
struct RecordState {
  const char* name;
  enum class Kind { kNull, kZeroFilled, kFailedOpen, kClosed } kind;
  std::optional<std::uint32_t> platformId = platform::kPlatformNt;
  int32_t selector = 0;
  int32_t openStatus = KORAX_SUCCESS;
};

class NoDeviceTest : public DeviceFixture, public ::testing::WithParamInterface<RecordState> {
 protected:
  // Brings the record into the state, then clears the trace; null when the state is a null record.
  DeviceRecord* prepare() {
    const RecordState& s = GetParam();
    config().platformId = s.platformId;
    install();
    if (s.kind == RecordState::Kind::kNull) return nullptr;
    if (s.kind == RecordState::Kind::kZeroFilled) {
      std::memset(static_cast<void*>(record()), 0, kDeviceRecordSize);
    }
    if (s.kind == RecordState::Kind::kFailedOpen) {
      EXPECT_EQ(open(s.selector), s.openStatus);
    }
    if (s.kind == RecordState::Kind::kClosed) {
      driver().devices.clear();
      EXPECT_EQ(open(s.selector), KORAX_SUCCESS);
      KORAX_Close(record());
    }
    clearTrace();
    return record();
  }
};

TEST_P(NoDeviceTest, EveryDeviceFunctionAnswersWithoutTouchingAnyDriver) {
  for (const DeviceFunction& function : kDeviceFunctions) {
    SCOPED_TRACE(function.name);
    if (function.rule == Rule::kOpens && GetParam().kind != RecordState::Kind::kNull) continue;
    DeviceRecord* record = prepare();
    const std::uint64_t start = clock().nowMicroseconds();
    Outputs outputs;
    Outputs expected;
    const bool answers = function.rule == Rule::kAnswersFromRecord && record != nullptr;
    if (answers) {
      expected.values[0] = GetParam().selector >> 16;
      expected.values[1] = GetParam().selector & 0xFFFF;
    }
    EXPECT_EQ(function.call(record, outputs), answers ? KORAX_SUCCESS : function.noDevice);
    EXPECT_EQ(outputs, expected) << "only the record's own fields are written";
    EXPECT_THAT(trace(), ::testing::IsEmpty());
    EXPECT_EQ(clock().nowMicroseconds(), start) << "no driver call, not even a refused one";
  }
}

using Kind = RecordState::Kind;

INSTANTIATE_TEST_SUITE_P(
    Records, NoDeviceTest,
    ::testing::Values(
        RecordState{"Null", Kind::kNull}, RecordState{"ZeroFilled", Kind::kZeroFilled},
        RecordState{"ModelVariant", Kind::kFailedOpen, platform::kPlatformNt, 0x20000,
                    KORAX_ERROR_MODEL_VARIANT},
        RecordState{"MultipleOnWin32s", Kind::kFailedOpen, platform::kPlatformWin32s, 3,
                    KORAX_ERROR_MULTIPLE_DEVICES},
        RecordState{"DravikOnWin32s", Kind::kFailedOpen, platform::kPlatformWin32s, 0x10000,
                    KORAX_ERROR_DRAVIK_NOT_SUPPORTED},
        RecordState{"DravikOnWindows9x", Kind::kFailedOpen, platform::kPlatformWindows9x, 0x10000,
                    KORAX_ERROR_DRAVIK_NOT_SUPPORTED},
        RecordState{"UnknownPlatform", Kind::kFailedOpen, 3, 0, KORAX_ERROR_VERSION_QUERY},
        RecordState{"NoVersion", Kind::kFailedOpen, std::nullopt, 0, KORAX_ERROR_VERSION_QUERY},
        RecordState{"ClosedPciCard", Kind::kClosed},
        RecordState{"ClosedDravik", Kind::kClosed, platform::kPlatformNt, 0x10000},
        RecordState{"ClosedOnWin32s", Kind::kClosed, platform::kPlatformWin32s}),
    [](const ::testing::TestParamInfo<RecordState>& state) { return state.param.name; });

TEST_F(DeviceFixture, OpenWithANullRecordTouchesNoDriver) {
  install();
  for (const int32_t selector : {KORAX_SELECTOR_PCI(0), KORAX_SELECTOR_DRAVIK(0)})
    EXPECT_EQ(KORAX_Open(nullptr, selector), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_THAT(trace(), ::testing::IsEmpty());
  EXPECT_EQ(clock().nowMicroseconds(), 0u);
}

// On an open, initialized device every pointer argument may be null without a crash: the function
// refuses with its status before any device traffic, or does its work without that output.
class NullPointerTest : public VirtualDeviceFixture,
                        public ::testing::WithParamInterface<sim::DeviceKind> {};

TEST_P(NullPointerTest, NoFunctionFollowsANullPointer) {
  sim::VirtualDeviceOptions options;
  options.kind = GetParam();
  attach(options);
  open();
  ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
  const bool dravik = GetParam() == sim::DeviceKind::kDravik;
  for (const DeviceFunction& function : kDeviceFunctions) {
    if (!function.withNulls) continue;
    SCOPED_TRACE(function.name);
    device().trace().clear();
    const int32_t status = function.withNulls(record());
    EXPECT_EQ(status, dravik ? function.nullsGive.dravik : function.nullsGive.pci);
    if (status != KORAX_SUCCESS) {
      EXPECT_THAT(device().trace().lines(), ::testing::IsEmpty()) << "refused before any traffic";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, NullPointerTest,
                         ::testing::Values(sim::DeviceKind::kPciCard, sim::DeviceKind::kDravik),
                         [](const ::testing::TestParamInfo<sim::DeviceKind>& kind) {
                           return kind.param == sim::DeviceKind::kDravik ? "Dravik" : "PciCard";
                         });

}  // namespace
}  // namespace korax::testing
