/*
 * Checks how an open turns platform and selector into a driver device name, a back-end and a
 * filled record. Tests put the platform, registry or openable names on the fixture before the
 * open, then compare the status, the record and the trace of simulated driver operations. The
 * trace grows across calls until it is cleared, so the order of its lines counts as well. Some
 * tests carry on after a failed open and show which calls still reach the driver with the record
 * it left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "transport/device_fixture.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The selector packs several things: 0x10003 opens KORAXU3 because 0x10000 picks the Dravik and 3
// is the device number, while the top bit of 0x80000001 has no effect on the name KORAXD1.
struct NameCase {
  std::uint32_t platformId;
  int32_t selector;
  // An empty list makes no name fail: the rows with {} succeed at the first name they try.
  std::vector<std::string> devices;  // names that open; others fail
  std::vector<std::string> trace;
};

class DeviceNameTest : public DeviceFixture, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DeviceNameTest, OpensTheDriverDeviceOfThePlatformAndSelector) {
  const NameCase& c = GetParam();
  config().platformId = c.platformId;
  driver().devices = c.devices;
  EXPECT_EQ(open(c.selector), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAreArray(c.trace));
}

// Number 0 leaves the PCI name without a suffix, whereas the Dravik keeps its digit, as in
// KORAXU0. Numbers are written in decimal, so 0x0C gives KORAXD12. On platform 1 a failed name is
// followed by KORAX.VXD, which carries no number; the last row gets there by letting that name
// alone open.
INSTANTIATE_TEST_SUITE_P(
    Selectors, DeviceNameTest,
    ::testing::Values(
        NameCase{2, 0x00000000, {}, {"open \\\\.\\KORAX"}},
        NameCase{2, 0x00000002, {}, {"open \\\\.\\KORAXD2"}},
        NameCase{2, static_cast<int32_t>(0x80000001), {}, {"open \\\\.\\KORAXD1"}},
        NameCase{2, 0x0000000C, {}, {"open \\\\.\\KORAXD12"}},
        NameCase{2,
                 0x00010000,
                 {},
                 {"open \\\\.\\KORAXU0", "vendor in 197 value=1548 index=0 length=8"}},
        NameCase{2,
                 0x00010003,
                 {},
                 {"open \\\\.\\KORAXU3", "vendor in 197 value=1548 index=0 length=8"}},
        NameCase{1, 0x00000000, {}, {"open \\\\.\\KORAX"}},
        NameCase{1,
                 0x00000003,
                 {"\\\\.\\KORAX.VXD"},
                 {"open \\\\.\\KORAXD3 -> fail 2", "open \\\\.\\KORAX.VXD"}}));

TEST_F(DeviceFixture, FailsWithDriverNotInstalledWhenNoNameOpens) {
  config().platformId = platform::kPlatformWindows9x;
  driver().devices = {"\\\\.\\SOMETHING"};
  EXPECT_EQ(open(0), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_THAT(trace(),
              ElementsAre("open \\\\.\\KORAX -> fail 2", "open \\\\.\\KORAX.VXD -> fail 2"));
  EXPECT_EQ(record()->driverHandle, platform::kInvalidHandle);
}

struct RefusalCase {
  // Without a value the platform query itself fails, which gives the same status as the
  // unsupported platform 3.
  std::optional<std::uint32_t> platformId;
  int32_t selector;
  int32_t status;
};

class OpenRefusalTest : public DeviceFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OpenRefusalTest, RefusesWithoutTouchingAnyDriver) {
  config().platformId = GetParam().platformId;
  EXPECT_EQ(open(GetParam().selector), GetParam().status);
  EXPECT_THAT(trace(), ::testing::IsEmpty());
  EXPECT_EQ(record()->driverHandle, platform::kInvalidHandle) << "no handle for close to reach";
}

// The selector is judged together with the platform: 0x10000 is refused on 0 and 1 but opens a
// Dravik on 2, and device number 1 is refused on 0, where number 0 opens.
INSTANTIATE_TEST_SUITE_P(
    Platforms, OpenRefusalTest,
    ::testing::Values(RefusalCase{std::nullopt, 0, KORAX_ERROR_VERSION_QUERY},
                      RefusalCase{3, 0, KORAX_ERROR_VERSION_QUERY},  // no back-end exists there
                      RefusalCase{0, 1, KORAX_ERROR_MULTIPLE_DEVICES},
                      RefusalCase{0, 0x10000, KORAX_ERROR_DRAVIK_NOT_SUPPORTED},
                      RefusalCase{1, 0x10000, KORAX_ERROR_DRAVIK_NOT_SUPPORTED},
                      RefusalCase{2, 0x20000, KORAX_ERROR_MODEL_VARIANT}));

// Win32s opens no driver device: the trace holds port accesses alone, and the handle stays invalid
// although the open succeeds. An invalid handle is therefore no proof of a failed open.
TEST_F(DeviceFixture, Win32sTalksToTheProfilePortBaseOrTo0x3E0) {
  config().platformId = platform::kPlatformWin32s;
  ASSERT_EQ(open(0), KORAX_SUCCESS);
  EXPECT_EQ(KORAX_SingleWriteROM34(record(), record()->commandPort, 0x1234), KORAX_SUCCESS);
  // The second open picks up this address: the command port becomes 0x300 and the data port 0x300
  // + 4 = 0x304, where the read goes.
  config().ioPortAddress = 0x300;
  ASSERT_EQ(open(0), KORAX_SUCCESS);
  uint16_t word = 0;
  EXPECT_EQ(KORAX_SingleReadROM4(record(), &word), KORAX_SUCCESS);
  EXPECT_EQ(word, 0x0800);
  EXPECT_THAT(trace(), ElementsAre("port-write 0x3e0: 1234", "port-read 0x304: 1 word"));
  EXPECT_EQ(record()->driverHandle, platform::kInvalidHandle);
}

class ForcingTest : public DeviceFixture {
 protected:
  ForcingTest() {
    // The member initializers have run by now, so directory_ already equals root_. The
    // configuration gets a copy of the text: a test that changes directory_ later must set it
    // again.
    config().currentDirectory = directory_.string();
    std::filesystem::create_directories(directory_);
  }
  // Removes from root_ down, as directory_ may have moved to a subdirectory by then.
  ~ForcingTest() override { std::filesystem::remove_all(root_); }
  void touch(const char* name) { std::ofstream(directory_ / name) << ""; }
  void registry(const char* text) {
    config().registry.push_back({platform::kKoraxRegistryKey, platform::kForceDravikValue, text});
  }
  // Type 1 is the Dravik and 0 the PCI card; -1 remains if the call writes nothing and matches
  // neither.
  int32_t openedType() {
    int32_t type = -1;
    KORAX_GetDeviceInfo(record(), &type, nullptr);
    return type;
  }

  // Process id and test name keep parallel runs apart. It must be declared before directory_,
  // which is initialized from it.
  std::filesystem::path root_ = std::filesystem::temp_directory_path() /
                                ("korax-open-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::path directory_ = root_;
};

TEST_F(ForcingTest, MarkerFileForcesTheDravikWithoutReadingTheRegistry) {
  touch("ForceDravik.on");
  registry("no");
  ASSERT_EQ(open(0), KORAX_SUCCESS);
  EXPECT_EQ(openedType(), 1);
  EXPECT_EQ(trace().front(), "open \\\\.\\KORAXU0");
}

TEST_F(ForcingTest, RegistryYesInAnyLetterCaseForcesTheDravik) {
  for (const char* text : {"yes", "YES", "yEs"}) {
    // Without this, entries from earlier rounds would stay in the list beside the new one.
    config().registry.clear();
    registry(text);
    ASSERT_EQ(open(0), KORAX_SUCCESS);
    EXPECT_EQ(openedType(), 1) << text;
  }
  for (const char* text : {"no", "yess", ""}) {
    config().registry.clear();
    registry(text);
    ASSERT_EQ(open(0), KORAX_SUCCESS);
    EXPECT_EQ(openedType(), 0) << text;
  }
}

TEST_F(ForcingTest, MarkerTestFailsWhenThePathWouldExceedTheLimit) {
  // A directory of 250 characters: it fits the limit, the marker path behind it does not.
  const std::size_t padding = 250 - directory_.string().size() - 1;
  directory_ /= std::string(padding, 'x');
  std::filesystem::create_directories(directory_);
  config().currentDirectory = directory_.string();
  touch("ForceDravik.on");
  ASSERT_EQ(open(0), KORAX_SUCCESS);
  EXPECT_EQ(openedType(), 0);
}

TEST_F(ForcingTest, TestDravikMarkerFallsBackToTheGenericDriver) {
  touch("TestDravik.on");
  driver().devices = {"\\\\.\\EZUSB-0"};
  ASSERT_EQ(open(0x10000), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre("open \\\\.\\KORAXU0 -> fail 2", "open \\\\.\\EZUSB-0"));
  EXPECT_EQ(record()->transportFlags, kGenericUsbDriver);
  // The trace shows no request 197 after the generic driver opened, so these values do not come
  // from the device. The size equals 8 blocks of 64 bytes, the count reported below.
  EXPECT_EQ(record()->usbBlockSize, 512);
  EXPECT_EQ(record()->usbFirmwareVersion, 0);
  int32_t blockCount = 0, version = -1, serial = -1;
  clearTrace();
  EXPECT_EQ(KORAX_GetUSBInfo(record(), nullptr, &blockCount, &version, &serial), KORAX_SUCCESS);
  EXPECT_EQ(blockCount, 8);
  EXPECT_EQ(version, 0);
  EXPECT_EQ(serial, 0);
  EXPECT_THAT(trace(), ::testing::IsEmpty());
}

TEST_F(ForcingTest, WithoutTheTestMarkerAFailedDravikOpenIsNotInstalled) {
  driver().devices = {"\\\\.\\EZUSB-0"};
  EXPECT_EQ(open(0x10000), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_THAT(trace(), ElementsAre("open \\\\.\\KORAXU0 -> fail 2"));
}

TEST_F(DeviceFixture, DravikOpenTakesBlockSizeAndFirmwareFromTheUsbAnswer) {
  dravikReports(0, 0x50003, 0x12345678);
  ASSERT_EQ(open(0x10000), KORAX_SUCCESS);
  EXPECT_EQ(record()->usbBlockSize, 64);  // a block count of 0 counts as 1
  EXPECT_EQ(record()->usbFirmwareVersion, 0x50003);
  const auto& block = record()->vendorRequest;
  EXPECT_EQ(block.requestType, 2);
  EXPECT_EQ(block.recipient, 0);
  int32_t first = 0, blockCount = -1, version = 0, serial = 0;
  // Hands out the raw block count 0, not the 1 that the block size was computed with.
  EXPECT_EQ(KORAX_GetUSBInfo(record(), &first, &blockCount, &version, &serial), KORAX_SUCCESS);
  EXPECT_EQ(first, 0x5A);
  EXPECT_EQ(blockCount, 0);
  EXPECT_EQ(version, 0x50003);
  EXPECT_EQ(serial, 0x12345678);
}

// The Dravik whose firmware does not answer (its microcontroller held in reset): the open fails
// with 35 but keeps its handle and back-end, so every function still reaches the driver, and the
// close stops the device and lets the handle go.
TEST_F(DeviceFixture, AFailedUsbQueryFailsTheOpenButEveryFunctionStillReachesTheDriver) {
  // Returning nullopt leaves an operation to the simulated driver's normal answer, so only request
  // 197 fails. The script stays installed and fails the later KORAX_GetUSBInfo as well.
  driver().script = [](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.isVendorRequest(197)) return platform::driverFailure(31);
    return std::nullopt;
  };
  EXPECT_EQ(open(0x10000), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_NE(record()->driverHandle, platform::kInvalidHandle);
  clearTrace();
  void* handle = nullptr;
  EXPECT_EQ(KORAX_GetDriverHandle(record(), &handle), KORAX_SUCCESS);
  EXPECT_EQ(handle, record()->driverHandle);
  int32_t busy = -1;
  EXPECT_EQ(KORAX_Reserve(record(), &busy), KORAX_SUCCESS);
  EXPECT_EQ(KORAX_GetUSBInfo(record(), nullptr, nullptr, nullptr, nullptr),
            KORAX_ERROR_DRAVIK_COMMUNICATION);
  // Accounts for the last three trace lines: reserve, four words to pipe 2, close. The first
  // reserve belongs to KORAX_Reserve.
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_THAT(trace(),
              ElementsAre("reserve", "vendor in 197 value=1548 index=0 length=8 -> fail 31",
                          "reserve", "bulk-write pipe 2: 8 bytes [2000 4000 1000 8000]", "close"));
}

// A record whose driver device did not open keeps the back-end the open chose: a register call
// fails in the driver call on the invalid handle, as on a device that went away, and the trace
// shows that call.
struct NoDriverCase {
  // Becomes part of the test name, so it must be unique and made of characters GoogleTest accepts
  // there.
  const char* name;
  std::uint32_t platformId;
  int32_t selector;
  int32_t writeStatus;
  const char* writeLine;
  int32_t readStatus;
  const char* readLine;
};

class NoDriverOpenTest : public DeviceFixture,
                         public ::testing::WithParamInterface<NoDriverCase> {};

TEST_P(NoDriverOpenTest, RegisterCallsFailInTheDriverCall) {
  const NoDriverCase& c = GetParam();
  auto wire = std::make_shared<platform::Trace>();
  config().trace = wire;
  config().platformId = c.platformId;
  driver().devices = {"\\\\.\\NOTHING-HERE"};
  ASSERT_EQ(open(c.selector), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  // Drops the failed name attempts, so the two lines checked below belong to the register calls
  // alone.
  wire->clear();
  EXPECT_EQ(KORAX_SingleWriteROM34(record(), 0, 0x1002), c.writeStatus);
  uint16_t word = 0x5A5A;
  EXPECT_EQ(KORAX_SingleReadROM4(record(), &word), c.readStatus);
  EXPECT_EQ(word, 0x5A5A);
  EXPECT_THAT(wire->lines(), ElementsAre(c.writeLine, c.readLine));
  wire->clear();
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_THAT(wire->lines(), ::testing::IsEmpty()) << "no handle to reserve or close";
}

// The firmware version is unknown too, so the Dravik's write takes the pipe 2 form that firmware
// 4.0 also uses. Its read stops at request 208: no bulk read is sent once that request has failed.
INSTANTIATE_TEST_SUITE_P(
    Backends, NoDriverOpenTest,
    ::testing::Values(
        // The open sets the ports only once a driver device opened: both stay 0, so the data
        // port's read goes to port 0, selected from the start, with no select before it.
        NoDriverCase{"PciCardNt", platform::kPlatformNt, 0, KORAX_ERROR_DRIVER_WRITE,
                     "write 0: 1002 -> fail 6", KORAX_ERROR_DRIVER_READ,
                     "read 0: 1 word -> fail 6"},
        NoDriverCase{"PciCardWindows9x", platform::kPlatformWindows9x, 0, KORAX_ERROR_DRIVER_WRITE,
                     "ioctl-write 0: 1002 -> fail 6", KORAX_ERROR_DRIVER_READ,
                     "ioctl-read 0: 1 word -> fail 6"},
        // The Dravik has no block size before its USB query: the read takes one packet.
        NoDriverCase{"DravikNt", platform::kPlatformNt, 0x10000, KORAX_ERROR_DRIVER_WRITE,
                     "bulk-write pipe 2: 2 bytes [1002] -> fail 6", KORAX_ERROR_DRIVER_READ,
                     "vendor out 208 value=2 index=0 -> fail 6"}),
    [](const ::testing::TestParamInfo<NoDriverCase>& param) { return param.param.name; });

TEST_F(DeviceFixture, DeviceInfoReportsWhatOpenDecodedAndAcceptsNullPointers) {
  ASSERT_EQ(open(0x00000005), KORAX_SUCCESS);
  int32_t type = -1, number = -1;
  EXPECT_EQ(KORAX_GetDeviceInfo(record(), &type, &number), KORAX_SUCCESS);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(KORAX_GetDeviceInfo(record(), nullptr, nullptr), KORAX_SUCCESS);
}

TEST_F(DeviceFixture, UsbInfoOnThePciCardIsNotImplementedAndWritesNothing) {
  openPci();
  int32_t first = 7, blockCount = 7, version = 7, serial = 7;
  EXPECT_EQ(KORAX_GetUSBInfo(record(), &first, &blockCount, &version, &serial),
            KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(first + blockCount + version + serial, 28);
  EXPECT_THAT(trace(), ::testing::IsEmpty());
}

TEST_F(DeviceFixture, OpenClearsTheWholeRecordFirst) {
  openPci();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(record());
  // From the end of sequenceCache up to 16500, the size KORAX_GetStructureSize reports, each byte
  // must be zero after the open.
  const std::size_t tail = offsetof(DeviceRecord, sequenceCache) + sizeof record()->sequenceCache;
  for (std::size_t i = tail; i < 16500; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(record()->selectedPort, 0);
  EXPECT_EQ(record()->dataPort, record()->commandPort + 4);
}

}  // namespace
}  // namespace korax::testing
