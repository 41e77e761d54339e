// Every exported device function on a record that holds no open device: a status, no crash, and
// not one driver operation (neither in the wire trace nor charged to the clock, which also counts
// calls on handles that no endpoint answers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "transport/device_fixture.h"

namespace korax::testing {
namespace {

// Outputs a function may write; each starts as a sentinel that must survive.
struct Outputs {
  int32_t values[4] = {0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A};
  uint16_t word = 0x5A5A;
  bool operator==(const Outputs&) const = default;
};

struct DeviceFunction {
  const char* name;
  std::function<int32_t(DeviceRecord*, Outputs&)> call;
  int32_t noDevice;  // what it returns for a record that holds no device
  // Answers from what opening decoded into the record (any record but a null one), reaching no
  // driver: the result is 0 and the outputs are the record's type and number.
  bool readsRecordOnly = false;
};

// One line per exported function that takes a record; add new ones here.
const DeviceFunction kDeviceFunctions[] = {
    {"SingleWriteROM34",
     [](DeviceRecord* r, Outputs&) { return KORAX_SingleWriteROM34(r, 0, 0x1002); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SingleReadROM4", [](DeviceRecord* r, Outputs& o) { return KORAX_SingleReadROM4(r, &o.word); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"GetDeviceInfo",
     [](DeviceRecord* r, Outputs& o) { return KORAX_GetDeviceInfo(r, &o.values[0], &o.values[1]); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED, true},
    {"GetUSBInfo",
     [](DeviceRecord* r, Outputs& o) {
       return KORAX_GetUSBInfo(r, &o.values[0], &o.values[1], &o.values[2], &o.values[3]);
     },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"LoadUSB",
     [](DeviceRecord* r, Outputs&) {
       static const char kText[] = ":00000001FF\r\n";
       return KORAX_LoadUSB(r, sizeof kText - 1, kText);
     },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"Close", [](DeviceRecord* r, Outputs&) { return KORAX_Close(r); }, 1},
    // Acquisition set-up.
    {"InitializeAcquisition",
     [](DeviceRecord* r, Outputs&) { return KORAX_InitializeAcquisition(r); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetSequence",
     [](DeviceRecord* r, Outputs&) {
       static const int32_t kEntries[] = {0x3800};
       return KORAX_SetSequence(r, 1, kEntries);
     },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetSamplingInterval",
     [](DeviceRecord* r, Outputs&) { return KORAX_SetSamplingInterval(r, 4, 1); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetRange",
     [](DeviceRecord* r, Outputs&) {
       static const int32_t kRanges[8] = {};
       return KORAX_SetRange(r, kRanges);
     },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetExternalTriggerMode",
     [](DeviceRecord* r, Outputs&) { return KORAX_SetExternalTriggerMode(r, 1, 1); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetDigitalInputMode",
     [](DeviceRecord* r, Outputs&) { return KORAX_SetDigitalInputMode(r, 1, 1); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetBank", [](DeviceRecord* r, Outputs&) { return KORAX_SetBank(r, 1); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetDACShift", [](DeviceRecord* r, Outputs&) { return KORAX_SetDACShift(r, 1); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"Stop", [](DeviceRecord* r, Outputs&) { return KORAX_Stop(r); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    // FIFO transfer and status.
    {"WriteFIFO", [](DeviceRecord* r, Outputs& o) { return KORAX_WriteFIFO(r, 1, &o.word); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"ReadFIFO", [](DeviceRecord* r, Outputs& o) { return KORAX_ReadFIFO(r, 1, &o.word); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"GetFIFOReadAvailable",
     [](DeviceRecord* r, Outputs& o) { return KORAX_GetFIFOReadAvailable(r, &o.values[0]); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"GetFIFOReadAvailableOverflow",
     [](DeviceRecord* r, Outputs& o) {
       return KORAX_GetFIFOReadAvailableOverflow(r, &o.values[0], &o.values[1]);
     },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"GetFIFOWriteAvailable",
     [](DeviceRecord* r, Outputs& o) { return KORAX_GetFIFOWriteAvailable(r, &o.values[0]); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"GetFIFOSize", [](DeviceRecord* r, Outputs&) { return KORAX_GetFIFOSize(r); }, 0},
    {"GetFIFOOverflow",
     [](DeviceRecord* r, Outputs& o) { return KORAX_GetFIFOOverflow(r, &o.values[0]); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"IsClipping", [](DeviceRecord* r, Outputs& o) { return KORAX_IsClipping(r, &o.values[0]); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    // Auxiliary digital I/O.
    {"WriteAuxiliaryDigitalOutput",
     [](DeviceRecord* r, Outputs&) { return KORAX_WriteAuxiliaryDigitalOutput(r, 5); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetReadyLight", [](DeviceRecord* r, Outputs&) { return KORAX_SetReadyLight(r, 1); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetUSBDigitalOutput",
     [](DeviceRecord* r, Outputs&) { return KORAX_SetUSBDigitalOutput(r, 1); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"GetUSBDigitalInput",
     [](DeviceRecord* r, Outputs& o) { return KORAX_GetUSBDigitalInput(r, &o.values[0]); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
    {"SetUSBUserBit", [](DeviceRecord* r, Outputs&) { return KORAX_SetUSBUserBit(r, 1); },
     KORAX_ERROR_DRIVER_NOT_INSTALLED},
};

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
    DeviceRecord* record = prepare();
    const std::uint64_t start = clock().nowMicroseconds();
    Outputs outputs;
    Outputs expected;
    const bool answers = function.readsRecordOnly && record != nullptr;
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

}  // namespace
}  // namespace korax::testing
