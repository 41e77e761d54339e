// The driver services at the driver boundary: which control code each sends, with which buffers,
// and what each makes of the driver's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/driver_codes.h"
#include "support/guarded_pages.h"
#include "transport/device_fixture.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These texts serve twice: as the library's own version record and as the defaults left in a
// driver record when the driver cannot be asked or fails.
constexpr const char* kDescription = "KORAX (PCI and USB) driver for Windows OS";
constexpr const char* kDate = "May 10, 2007";

// One device control as the driver saw it.
struct Control {
  std::uint32_t code;
  // A copy of the input bytes, since the tests compare them after the call that supplied the
  // buffer has returned.
  std::vector<std::uint8_t> in;
  std::uint32_t outLength;
  // Compares code, input bytes and output length together, so an ElementsAre match also rules out
  // unexpected buffers.
  bool operator==(const Control&) const = default;
};

class DriverServices : public DeviceFixture {
 protected:
  // Records every device control; `answer` (when set) replaces the driver's default for `code`.
  void watch(std::uint32_t code = 0,
             std::function<platform::DriverResult(const sim::Operation&)> answer = nullptr) {
    // Replaces any script set earlier and sees each operation from then on. Tests call it after
    // opening, so the controls of the open are not recorded. Returning nullopt hands the operation
    // to the recording driver's default answer.
    driver().script = [this, code,
                       answer](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      if (op.kind != sim::Operation::Kind::kControl) return std::nullopt;
      // Recorded before the answer is worked out, so a control that is made to fail is listed too.
      controls_.push_back({op.code, {op.in, op.in + op.inLength}, op.outLength});
      if (answer && op.code == code) return answer(op);
      return std::nullopt;
    };
  }
  // Holds the controls in the order they were sent. Nothing clears it, so it covers everything
  // since watch() was called.
  std::vector<Control> controls_;
};

void expectLibraryTexts(const VersionRecord& version) {
  EXPECT_STREQ(version.description, kDescription);
  EXPECT_STREQ(version.date, kDate);
}

// ---- KORAX_GetVersion ----

TEST_F(DriverServices, LibraryVersionNeedsNoDevice) {
  // The 0xCD fill leaves no zero bytes behind, so the string comparisons pass only if the library
  // writes the terminators itself. The record pointer may be null here because no driver version
  // is asked for, and a call with no outputs at all still succeeds.
  VersionRecord library;
  std::memset(&library, 0xCD, sizeof library);
  EXPECT_EQ(KORAX_GetVersion(nullptr, &library, nullptr), KORAX_SUCCESS);
  EXPECT_EQ(library.major, 6);
  EXPECT_EQ(library.minor, 12);
  expectLibraryTexts(library);
  EXPECT_EQ(KORAX_GetVersion(nullptr, nullptr, nullptr), KORAX_SUCCESS);
}

TEST_F(DriverServices, DriverVersionWithoutAHandleKeepsTheDefaults) {
  driver().devices = {"nothing"};  // no driver device opens
  // The open fails, yet the record can still be passed to KORAX_GetVersion, which repeats the
  // error and fills the output with version 0.0 and the library's texts.
  ASSERT_EQ(open(KORAX_SELECTOR_PCI(0)), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  VersionRecord version;
  std::memset(&version, 0xCD, sizeof version);
  EXPECT_EQ(KORAX_GetVersion(record(), nullptr, &version), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(version.major, 0);
  EXPECT_EQ(version.minor, 0);
  expectLibraryTexts(version);
}

TEST_F(DriverServices, DriverVersionOnWin32sIsNoDriver) {
  // On Win32s the open succeeds without a driver, so the missing driver is first reported by the
  // version query, which still fills in the default texts and sends nothing.
  openPci(platform::kPlatformWin32s);
  VersionRecord version{};
  EXPECT_EQ(KORAX_GetVersion(record(), nullptr, &version), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  expectLibraryTexts(version);
  EXPECT_THAT(trace(), IsEmpty());
}

struct VersionCase {
  const char* name;
  bool dravik;
  std::uint32_t code;
};

class DriverVersionTest : public DriverServices, public ::testing::WithParamInterface<VersionCase> {
 protected:
  // Opens before the test body calls watch(), so the version query is the single control recorded.
  void SetUp() override {
    if (GetParam().dravik)
      openDravik(8, 0x50000);
    else
      openPci();
  }
};

// The driver answers with 168 bytes: two 32-bit numbers at offsets 0 and 4, then two 80-byte texts
// at offsets 8 and 88 (8 + 80 + 80 = 168). The query passes no input, only room for that record.
TEST_P(DriverVersionTest, AsksTheDriverForItsRecord) {
  watch(GetParam().code, [](const sim::Operation& op) {
    const std::int32_t fields[2] = {3, 7};
    std::memcpy(op.out, fields, 8);
    std::strcpy(reinterpret_cast<char*>(op.out) + 8, "driver");
    std::strcpy(reinterpret_cast<char*>(op.out) + 88, "today");
    return platform::driverSuccess(168);
  });
  VersionRecord version{};
  EXPECT_EQ(KORAX_GetVersion(record(), nullptr, &version), KORAX_SUCCESS);
  EXPECT_THAT(controls_, ElementsAre(Control{GetParam().code, {}, 168}));
  EXPECT_EQ(version.major, 3);
  EXPECT_EQ(version.minor, 7);
  EXPECT_STREQ(version.description, "driver");
  EXPECT_STREQ(version.date, "today");
}

TEST_P(DriverVersionTest, AFailedAskLeavesTheDefaults) {
  // The output is filled before the failure is returned, so the defaults checked below show that
  // the contents of a failed answer do not reach the caller.
  watch(GetParam().code, [](const sim::Operation& op) {
    std::memset(op.out, 0x41, op.outLength);  // scribbles, then fails
    return platform::driverFailure(1);
  });
  VersionRecord version{};
  EXPECT_EQ(KORAX_GetVersion(record(), nullptr, &version), KORAX_ERROR_VERSION_QUERY);
  EXPECT_EQ(version.major, 0);
  EXPECT_EQ(version.minor, 0);
  expectLibraryTexts(version);
}

// A driver whose texts fill their fields without a terminator must not make the caller read on.
TEST_P(DriverVersionTest, UnterminatedDriverTextsAreCut) {
  // With all 168 bytes set to 'x', neither 80-byte text has a terminator. Each must come back as
  // 79 characters plus a terminator; without the cut, the description would run on into the date.
  watch(GetParam().code, [](const sim::Operation& op) {
    std::memset(op.out, 'x', op.outLength);
    return platform::driverSuccess(168);
  });
  VersionRecord version{};
  EXPECT_EQ(KORAX_GetVersion(record(), nullptr, &version), KORAX_SUCCESS);
  EXPECT_EQ(std::string(version.description), std::string(79, 'x'));
  EXPECT_EQ(std::string(version.date), std::string(79, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Devices, DriverVersionTest,
                         ::testing::Values(VersionCase{"Pci", false, kPciVersion},
                                           VersionCase{"Dravik", true, kUsbVersion}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- KORAX_GetDriverHandle and caller memory ----

// Two pages: the first writable, the second with the protection a case sets.
class GuardedPage : public DriverServices {
 protected:
  // Checks only that the pages exist. Each test opens the device itself, before it protects a
  // page.
  void SetUp() override { ASSERT_TRUE(pages_.valid()); }
  // A pointer into the second page, made read-only or inaccessible.
  template <typename T>
  T* protectedAs(testing::Protection protection) {
    // There is one second page, so each call changes the protection for pointers handed out
    // earlier as well. Use a pointer before asking for the next one.
    EXPECT_TRUE(pages_.protectSecond(protection));
    return reinterpret_cast<T*>(pages_.second());
  }
  // An object that starts on the writable page and ends on the protected one.
  template <typename T>
  T* straddling(testing::Protection protection) {
    protectedAs<T>(protection);
    // Half the object lies on each side of the boundary: a 64-byte block has 32 writable bytes and
    // 32 protected ones. A check of the first byte alone would accept it.
    return reinterpret_cast<T*>(pages_.second() - sizeof(T) / 2);
  }

  testing::GuardedPages pages_;
};

TEST_F(GuardedPage, DriverHandleIsStored) {
  openPci();
  void* handle = nullptr;
  EXPECT_EQ(KORAX_GetDriverHandle(record(), &handle), KORAX_SUCCESS);
  EXPECT_EQ(handle, record()->driverHandle);
  EXPECT_NE(handle, platform::kInvalidHandle);
}

// A null pointer, a read-only page and an inaccessible page all end in the same error code, so a
// faulting store is reported to the caller and does not end the process.
TEST_F(GuardedPage, DriverHandleStoreThatFaultsGives30) {
  openPci();
  EXPECT_EQ(KORAX_GetDriverHandle(record(), nullptr), KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(KORAX_GetDriverHandle(record(), protectedAs<void*>(testing::Protection::kReadOnly)),
            KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(KORAX_GetDriverHandle(record(), protectedAs<void*>(testing::Protection::kNone)),
            KORAX_ERROR_OUT_OF_MEMORY);
}

// The other outputs are guarded the same way, and checked before the driver is asked, so that
// no memory is allocated, no reservation made and no header read that the caller cannot receive.
TEST_F(GuardedPage, UnwritableOutputsGive30WithoutDriverTraffic) {
  openPci();
  EXPECT_EQ(KORAX_AllocateMemory(record(), 16, nullptr), KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(KORAX_AllocateMemory(record(), 16,
                                 protectedAs<std::uint32_t>(testing::Protection::kReadOnly)),
            KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(KORAX_Reserve(record(), protectedAs<int32_t>(testing::Protection::kNone)),
            KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(KORAX_ReadPCIConfig(record(), nullptr), KORAX_ERROR_OUT_OF_MEMORY);
  // The block starts on the writable page, so the check has to cover all 64 bytes to notice that
  // the end cannot be written.
  EXPECT_EQ(KORAX_ReadPCIConfig(
                record(),
                straddling<std::array<std::uint8_t, 64>>(testing::Protection::kReadOnly)->data()),
            KORAX_ERROR_OUT_OF_MEMORY);
  // For a write the block is input, so it must be readable. That is why the straddling case below
  // uses kNone: a read-only page would still be a valid source.
  EXPECT_EQ(KORAX_WritePCIConfig(record(), nullptr), KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(
      KORAX_WritePCIConfig(
          record(), straddling<std::array<std::uint8_t, 64>>(testing::Protection::kNone)->data()),
      KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(KORAX_GetVersion(record(), protectedAs<VersionRecord>(testing::Protection::kReadOnly),
                             nullptr),
            KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(KORAX_GetVersion(record(), nullptr,
                             protectedAs<VersionRecord>(testing::Protection::kReadOnly)),
            KORAX_ERROR_OUT_OF_MEMORY);
  // One check for all the calls above: each has to be turned down before anything is sent.
  EXPECT_THAT(trace(), IsEmpty());
}

// ---- KORAX_Reserve and KORAX_Release ----

struct ReserveCase {
  const char* name;
  bool dravik;
  bool granted;
  std::uint32_t error;  // the last error of a refusal
  int32_t status;
  int32_t busy;
};

class ReserveTest : public DriverServices, public ::testing::WithParamInterface<ReserveCase> {};

// Three outcomes are told apart. A grant gives success with busy 0, a refusal with last error 170
// gives success with busy 1, and other refusals (31 and 1 here) give KORAX_ERROR_RESERVE with busy
// 0.
TEST_P(ReserveTest, ReportsAnotherHolderAsBusy) {
  const ReserveCase c = GetParam();
  if (c.dravik)
    openDravik(8, 0x50000);
  else
    openPci();
  const std::uint32_t code = c.dravik ? kUsbReserve : kPciReserve;
  watch(code, [c](const sim::Operation&) {
    // The refusal also reports a count of 1, the same as the grant, so the count alone cannot be
    // taken for a granted reservation.
    return c.granted ? platform::driverSuccess(1) : platform::driverFailure(c.error, 1);
  });
  int32_t busy = -1;
  EXPECT_EQ(KORAX_Reserve(record(), &busy), c.status);
  EXPECT_EQ(busy, c.busy);
  // The control carries neither input nor room for output; the answer lies in the success flag and
  // the last error.
  EXPECT_THAT(controls_, ElementsAre(Control{code, {}, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReserveTest,
    ::testing::Values(ReserveCase{"PciGranted", false, true, 0, KORAX_SUCCESS, 0},
                      ReserveCase{"PciBusy", false, false, 170, KORAX_SUCCESS, 1},
                      ReserveCase{"PciRefused", false, false, 31, KORAX_ERROR_RESERVE, 0},
                      ReserveCase{"DravikGranted", true, true, 0, KORAX_SUCCESS, 0},
                      ReserveCase{"DravikBusy", true, false, 170, KORAX_SUCCESS, 1},
                      ReserveCase{"DravikRefused", true, false, 1, KORAX_ERROR_RESERVE, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DriverServices, ReserveWithoutABusyPointerStillAsks) {
  openPci();
  watch(kPciReserve, [](const sim::Operation&) { return platform::driverFailure(170); });
  // The busy pointer is optional, unlike the address pointer of KORAX_AllocateMemory. Without it a
  // 170 refusal still returns success, so the caller cannot tell that another client holds the
  // device.
  EXPECT_EQ(KORAX_Reserve(record(), nullptr), KORAX_SUCCESS);
  EXPECT_THAT(controls_, ElementsAre(Control{kPciReserve, {}, 0}));
}

struct ReleaseCase {
  bool dravik;
  bool granted;
  int32_t status;
};

class ReleaseTest : public DriverServices, public ::testing::WithParamInterface<ReleaseCase> {};

// Release has no busy outcome: the driver's success gives KORAX_SUCCESS and its failure
// KORAX_ERROR_RELEASE, for both kinds of device.
TEST_P(ReleaseTest, SendsTheReleaseCode) {
  const ReleaseCase c = GetParam();
  if (c.dravik)
    openDravik(8, 0x50000);
  else
    openPci();
  const std::uint32_t code = c.dravik ? kUsbRelease : kPciRelease;
  watch(code, [c](const sim::Operation&) {
    return c.granted ? platform::driverSuccess(0) : platform::driverFailure(1);
  });
  EXPECT_EQ(KORAX_Release(record()), c.status);
  EXPECT_THAT(controls_, ElementsAre(Control{code, {}, 0}));
}

INSTANTIATE_TEST_SUITE_P(Answers, ReleaseTest,
                         ::testing::Values(ReleaseCase{false, true, KORAX_SUCCESS},
                                           ReleaseCase{false, false, KORAX_ERROR_RELEASE},
                                           ReleaseCase{true, true, KORAX_SUCCESS},
                                           ReleaseCase{true, false, KORAX_ERROR_RELEASE}));

// Without a driver the operations are still tried; they fail and say which.
TEST_F(DriverServices, ReserveAndReleaseOnWin32sFail) {
  openPci(platform::kPlatformWin32s);
  int32_t busy = -1;
  EXPECT_EQ(KORAX_Reserve(record(), &busy), KORAX_ERROR_RESERVE);
  // The flag is written even though the reserve fails, so -1 must have become 0.
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(KORAX_Release(record()), KORAX_ERROR_RELEASE);
}

// ---- KORAX_AllocateMemory and KORAX_FreeMemory ----

struct AllocateCase {
  const char* name;
  bool fails;
  // The address the driver writes to the output. A 0 means that nothing was allocated, which is
  // reported as out of memory even though the control itself succeeded.
  std::uint32_t answer;
  int32_t status;
};

class AllocateTest : public DriverServices, public ::testing::WithParamInterface<AllocateCase> {};

// The size travels as four little-endian bytes, 0x12345678 as 78 56 34 12, and the answer is a
// four-byte address. A control that fails gives KORAX_ERROR_NOT_IMPLEMENTED, which keeps it apart
// from an allocation that yields 0.
TEST_P(AllocateTest, PassesTheSizeAndStoresTheAnswer) {
  const AllocateCase c = GetParam();
  openPci();
  watch(kPciAllocate, [c](const sim::Operation& op) {
    if (c.fails) return platform::driverFailure(1);
    std::memcpy(op.out, &c.answer, 4);
    return platform::driverSuccess(4);
  });
  std::uint32_t address = 0xCDCDCDCD;
  EXPECT_EQ(KORAX_AllocateMemory(record(), 0x12345678, &address), c.status);
  EXPECT_THAT(controls_, ElementsAre(Control{kPciAllocate, {0x78, 0x56, 0x34, 0x12}, 4}));
  // After a driver failure only the status is checked; the test makes no demand on the address.
  if (!c.fails) {
    EXPECT_EQ(address, c.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AllocateTest,
    ::testing::Values(AllocateCase{"Allocated", false, 0x1F000000, KORAX_SUCCESS},
                      AllocateCase{"Nothing", false, 0, KORAX_ERROR_OUT_OF_MEMORY},
                      AllocateCase{"DriverFails", true, 0, KORAX_ERROR_NOT_IMPLEMENTED}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DriverServices, DravikMemoryTakesTheUsbCodes) {
  openDravik(8, 0x50000);
  // Watches without an answer of its own, so the recording driver's defaults apply: the allocation
  // yields address 0, hence out of memory, and the free succeeds.
  watch();
  std::uint32_t address = 0;
  EXPECT_EQ(KORAX_AllocateMemory(record(), 4, &address), KORAX_ERROR_OUT_OF_MEMORY);  // answers 0
  EXPECT_EQ(KORAX_FreeMemory(record()), KORAX_SUCCESS);
  EXPECT_THAT(controls_,
              ElementsAre(Control{kUsbAllocate, {4, 0, 0, 0}, 4}, Control{kUsbFree, {}, 0}));
}

// Freeing uses the same error as a failed allocation control, and its control has no buffers.
TEST_F(DriverServices, FreeFailureIsNotImplemented) {
  openPci();
  watch(kPciFree, [](const sim::Operation&) { return platform::driverFailure(1); });
  EXPECT_EQ(KORAX_FreeMemory(record()), KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_THAT(controls_, ElementsAre(Control{kPciFree, {}, 0}));
}

TEST_F(DriverServices, MemoryServicesWithoutADriverSendNothing) {
  openPci(platform::kPlatformWin32s);
  // An arbitrary non-zero value that must survive: without a driver the address is left alone,
  // whereas KORAX_Reserve sets its busy flag to 0 in the same situation.
  std::uint32_t address = 7;
  EXPECT_EQ(KORAX_AllocateMemory(record(), 4, &address), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(KORAX_FreeMemory(record()), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(address, 7u);
  EXPECT_THAT(trace(), IsEmpty());
}

TEST_F(DriverServices, MemoryServicesNeedTheVersionQuery) {
  openPci();
  // The device is opened on a working platform first and the platform is installed again
  // afterwards, so the services meet the failing version query with a record that is already open.
  config().platformId = std::nullopt;  // the version query fails
  install();
  std::uint32_t address = 0;
  EXPECT_EQ(KORAX_AllocateMemory(record(), 4, &address), KORAX_ERROR_VERSION_QUERY);
  EXPECT_EQ(KORAX_FreeMemory(record()), KORAX_ERROR_VERSION_QUERY);
}

// ---- KORAX_ReadPCIConfig and KORAX_WritePCIConfig ----

TEST_F(DriverServices, PciConfigurationComesFromTheDriver) {
  openPci();
  watch(kPciConfigRead, [](const sim::Operation& op) {
    // Byte i holds i + 1, so finding 1 at index 0 and 64 at index 63 shows that the header arrives
    // whole and not shifted.
    for (std::uint32_t i = 0; i < op.outLength; ++i) op.out[i] = static_cast<std::uint8_t>(i + 1);
    return platform::driverSuccess(64);
  });
  std::array<std::uint8_t, 64> block{};
  EXPECT_EQ(KORAX_ReadPCIConfig(record(), block.data()), KORAX_SUCCESS);
  EXPECT_THAT(controls_, ElementsAre(Control{kPciConfigRead, {}, 64}));
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[63], 64);
}

// A driver answer given as its success flag and the byte count it reports.
struct CountCase {
  bool ok;
  std::uint32_t bytes;
};

class ConfigurationCountTest : public DriverServices,
                               public ::testing::WithParamInterface<CountCase> {};

// Anything but a success with the whole header is a failure, and the caller's block is untouched.
TEST_P(ConfigurationCountTest, OnlyAWholeHeaderCounts) {
  const CountCase c = GetParam();
  openPci();
  watch(kPciConfigRead, [c](const sim::Operation& op) {
    // The output is filled before the answer is judged, so the zeros expected in the caller's
    // block show that a rejected header is not passed on.
    std::memset(op.out, 0x41, op.outLength);
    return c.ok ? platform::driverSuccess(c.bytes) : platform::driverFailure(1, c.bytes);
  });
  std::array<std::uint8_t, 64> block{};
  EXPECT_EQ(KORAX_ReadPCIConfig(record(), block.data()), KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(block, (std::array<std::uint8_t, 64>{}));
}

// One byte short, no bytes at all, and a failure that nevertheless reports the full 64: both the
// flag and the count have to be right.
INSTANTIATE_TEST_SUITE_P(Answers, ConfigurationCountTest,
                         ::testing::Values(CountCase{true, 63}, CountCase{true, 0},
                                           CountCase{false, 64}));

TEST_F(DriverServices, PciConfigurationIsWrittenWhole) {
  openPci();
  watch();
  std::array<std::uint8_t, 64> block{};
  // Gives 64 different values, 0xC0 to 0xFF, so a shifted, repeated or shortened header would not
  // match the recorded input.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(0xC0 ^ i);
  EXPECT_EQ(KORAX_WritePCIConfig(record(), block.data()), KORAX_SUCCESS);
  EXPECT_THAT(controls_, ElementsAre(Control{kPciConfigWrite, {block.begin(), block.end()}, 0}));
}

// A write has no output buffer, so its success must come with a count of 0. A driver that reports
// 64 bytes is treated as having failed, although 64 is the count a read needs.
TEST_F(DriverServices, PciConfigurationWriteReportingBytesFails) {
  openPci();
  watch(kPciConfigWrite, [](const sim::Operation&) { return platform::driverSuccess(64); });
  std::array<std::uint8_t, 64> block{};
  EXPECT_EQ(KORAX_WritePCIConfig(record(), block.data()), KORAX_ERROR_NOT_IMPLEMENTED);
}

// On the Dravik the write is accepted without being carried out: the caller gets success and
// nothing goes to the driver.
TEST_F(DriverServices, DravikConfigurationWriteSendsNothing) {
  openDravik(8, 0x50000);
  std::array<std::uint8_t, 64> block{};
  EXPECT_EQ(KORAX_WritePCIConfig(record(), block.data()), KORAX_SUCCESS);
  EXPECT_THAT(trace(), IsEmpty());
}

TEST_F(DriverServices, ConfigurationWithoutADriverIs3) {
  // The open itself succeeds on Win32s, so both calls have to find out for themselves that there
  // is no driver, and must do so before sending anything.
  openPci(platform::kPlatformWin32s);
  std::array<std::uint8_t, 64> block{};
  EXPECT_EQ(KORAX_ReadPCIConfig(record(), block.data()), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(KORAX_WritePCIConfig(record(), block.data()), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_THAT(trace(), IsEmpty());
}

// The Dravik's block: identifiers from the descriptor, the USB information, zeros elsewhere.
TEST_F(DriverServices, DravikConfigurationBlock) {
  // The open is spelled out here because openDravik() does not take a serial number, and the
  // report has to be in place before the device is opened.
  dravikReports(8, 0x50002, 10000);
  ASSERT_EQ(open(KORAX_SELECTOR_DRAVIK(0)), KORAX_SUCCESS);
  clearTrace();
  watch(kUsbDescriptor, [](const sim::Operation& op) {
    // The bytes around the identifiers are set to 0xEE, so if anything else from the descriptor
    // got into the block, the comparison would fail.
    std::memset(op.out, 0xEE, op.outLength);
    const std::uint8_t ids[4] = {0x47, 0x05, 0x34, 0x12};
    // Offset 8 is where a USB device descriptor keeps its vendor and product identifiers, two
    // little-endian bytes each; they end up at the start of the block.
    std::memcpy(op.out + 8, ids, 4);
    return platform::driverSuccess(18);
  });
  std::array<std::uint8_t, 64> block;
  block.fill(0xCD);
  EXPECT_EQ(KORAX_ReadPCIConfig(record(), block.data()), KORAX_SUCCESS);
  std::array<std::uint8_t, 64> expected{};
  const std::uint8_t head[4] = {0x47, 0x05, 0x34, 0x12};
  // The short report widened to four little-endian 32-bit fields: 0x5A, block count 8, firmware
  // 0x50002 as 02 00 05 00, and serial 10000 (0x2710) as 10 27 00 00.
  const std::uint8_t info[16] = {0x5A, 0, 0, 0, 8, 0, 0, 0, 2, 0, 5, 0, 0x10, 0x27, 0, 0};
  std::memcpy(expected.data(), head, 4);
  std::memcpy(expected.data() + 16, info, 16);
  EXPECT_EQ(block, expected);
  ASSERT_EQ(controls_.size(), 2u);
  // The descriptor is asked for first, with an 18-byte zeroed buffer passed as input as well as
  // output; the vendor request for the USB information follows.
  EXPECT_EQ(controls_[0], (Control{kUsbDescriptor, std::vector<std::uint8_t>(18, 0), 18}));
  EXPECT_EQ(controls_[1].code, kUsbVendorRequest);
}

// The USB information is best effort: when it fails, its fields stay 0.
TEST_F(DriverServices, DravikConfigurationWithoutUsbInformation) {
  openDravik(8, 0x50000);
  watch(kUsbVendorRequest, [](const sim::Operation&) { return platform::driverFailure(31); });
  std::array<std::uint8_t, 64> block;
  block.fill(0xCD);
  EXPECT_EQ(KORAX_ReadPCIConfig(record(), block.data()), KORAX_SUCCESS);
  // Starts at byte 4 because the first four bytes hold the identifiers from the descriptor, which
  // was still read. The 0xCD fill means the zeros must have been written by the call.
  EXPECT_TRUE(std::all_of(block.begin() + 4, block.end(), [](auto b) { return b == 0; }));
}

TEST_F(DriverServices, DravikDescriptorShortIsAFailure) {
  openDravik(8, 0x50000);
  // 17 is one byte less than the descriptor's 18. Unlike the USB information, the descriptor is
  // required, so the read fails at once and the vendor request is not sent, as the single recorded
  // control shows.
  watch(kUsbDescriptor, [](const sim::Operation&) { return platform::driverSuccess(17); });
  std::array<std::uint8_t, 64> block{};
  EXPECT_EQ(KORAX_ReadPCIConfig(record(), block.data()), KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_THAT(controls_,
              ElementsAre(Control{kUsbDescriptor, std::vector<std::uint8_t>(18, 0), 18}));
}

}  // namespace
}  // namespace korax::testing
