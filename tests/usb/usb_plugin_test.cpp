// The Dravik through the whole real stack: library -> korax-usb-plugin -> libusb -> usbfs requests
// -> umockdev's test bed -> the virtual Dravik (dravik_testbed.h).
#include <gtest/gtest.h>
#include <libusb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/device_record.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "platform/plugin_provider.h"
#include "sim/dravik_firmware_text.h"
#include "tests/support/dravik_firmware_file.h"
#include "tests/u2f/temp_dir.h"
#include "tests/usb/dravik_testbed.h"
#include "usb/usb_errors.h"
#include "usb/usb_ids.h"

namespace korax::testing {
namespace {

// Drives the library against virtual USB devices on one test bed, and checks the plug-in's id
// parser and error mapping by themselves. A bus test plugs a device in, waits until libusb lists
// it, opens it into raw storage seen as a device record, and mostly compares the library's answers
// with the virtual device's own state. Bed and loaded plug-in last for the whole program, while
// platform, record and temporary directory are new for each test, so a test has to leave the bus
// empty. Started with the flag below, the same executable runs no tests and tries to reserve the
// device its parent holds.
constexpr const char* kAnotherProcessFlag = "--reserve-from-another-process";

// The static's initializer runs once, so all tests share one load attempt. A failed load is
// remembered as null too: its reason goes to stderr once, and SetUp then fails each bus test.
std::shared_ptr<platform::PluginProvider> usbPlugin() {
  static const std::shared_ptr<platform::PluginProvider> provider = [] {
    platform::DriverPluginStatus status;
    auto loaded = platform::loadDriverPlugin(KORAX_USB_PLUGIN, status);
    if (!loaded) std::fprintf(stderr, "korax-usb-plugin: %s\n", status.reason.c_str());
    return loaded;
  }();
  return provider;
}

class OnTheEmulatedBus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(usbPlugin(), nullptr); }
  // Unplugs what is left, so that the next test's bus starts empty for libusb too.
  void TearDown() override {
    // scoped_ is filled by the first open(), so a test that never opened, or that reset it after
    // its own close, skips this close.
    if (scoped_) KORAX_Close(record());
    for (const std::size_t index : plugged_) testbed_.unplug(index);
    waitUntilListed([](std::size_t listed) { return listed == 0; });
  }

  // Plugs a device in and waits until libusb has taken in the hot-plug event: the plug-in's
  // context is libusb's default one, the first made in this program.
  std::size_t plug(DravikTestbed::Plugged plugged = {}) {
    // The index goes into plugged_ before the wait, because the wait compares libusb's count with
    // plugged_.size(): the second device is waited for until two are listed.
    const std::size_t index = testbed_.plug(plugged);
    plugged_.push_back(index);
    waitUntilListed([this](std::size_t listed) { return listed == plugged_.size(); });
    return index;
  }
  // Polls libusb about once a millisecond until done(count) holds. After five seconds it gives up
  // without failing the test, so a missed event shows only in the steps that follow. A negative
  // count is an error, not a number of devices, and is simply tried again.
  template <class Done>
  static void waitUntilListed(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      libusb_device** devices = nullptr;
      const ssize_t count = libusb_get_device_list(nullptr, &devices);
      // The 1 also drops the reference the list holds on each device; without it every poll would
      // keep unplugged devices alive inside libusb.
      if (count >= 0) libusb_free_device_list(devices, 1);
      if (count >= 0 && done(static_cast<std::size_t>(count))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The services refer to the platform, so platform_ is built first. The members are declared in
  // the same order, which makes scoped_ go before platform_ when the fixture is destroyed.
  void install() {
    config_.platformId = platform::kPlatformNt;
    config_.currentDirectory = directory_.file("");
    config_.providers = {usbPlugin()};
    platform_.emplace(config_);
    scoped_.emplace(*platform_);
  }
  // Installs the platform on the first call only, so a test can close and open again on the same
  // services. The status is returned unchecked because some tests expect the open to fail.
  int32_t open(int number = 0) {
    if (!scoped_) install();
    return KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(number));
  }
  // Asks through the library call instead of reading the record's field, so a test can compare the
  // two. A failed call is reported and the test goes on.
  int32_t firmwareVersion() {
    int32_t version = -1;
    EXPECT_EQ(KORAX_GetUSBInfo(record(), nullptr, nullptr, &version, nullptr), KORAX_SUCCESS);
    return version;
  }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }

  // Starts sampling inputs 0 and 1, one step every `interval` microseconds.
  void startAcquisition(int32_t interval = 20) {
    // A failed ASSERT leaves only this helper, not the test that called it. The steps run from
    // initialization through ranges, sequence and interval to the start, each on the record the
    // previous one set up.
    const int32_t ranges[8] = {0};
    const int32_t sequence[2] = {0x0800, 0x0801};
    ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
    ASSERT_EQ(KORAX_SetRange(record(), ranges), KORAX_SUCCESS);
    ASSERT_EQ(KORAX_SetSequence(record(), 2, sequence), KORAX_SUCCESS);
    ASSERT_EQ(KORAX_SetSamplingInterval(record(), interval, 0), KORAX_SUCCESS);
    ASSERT_EQ(KORAX_InitializeAcquisition(record()), KORAX_SUCCESS);
    ASSERT_EQ(KORAX_Start(record(), 0, 0, 0, 0), KORAX_SUCCESS);
  }
  // Reads `count` samples as they come; the first status other than 0.
  int32_t readSamples(std::vector<std::uint16_t>& samples, std::size_t count) {
    // `count` is the total size wanted, not an addition: with 2000 samples held and a count of
    // 100000, up to 98000 more are read. The loop polls without sleeping and ends only at that
    // total or at a status other than 0.
    while (samples.size() < count) {
      int32_t available = 0;
      if (const int32_t s = KORAX_GetFIFOReadAvailable(record(), &available); s != 0) return s;
      // Never takes more than is still missing: with 39000 of 40000 held and 5000 available, it
      // reads 1000.
      const auto take =
          std::min<std::size_t>(static_cast<std::size_t>(available), count - samples.size());
      if (take == 0) continue;
      std::vector<std::uint16_t> block(take);
      if (const int32_t s = KORAX_ReadFIFO(record(), static_cast<int32_t>(take), block.data());
          s != 0)
        return s;
      samples.insert(samples.end(), block.begin(), block.end());
    }
    return KORAX_SUCCESS;
  }

  // One bed for the program: libusb's hot-plug monitor listens to the first one it meets.
  static DravikTestbed& sharedTestbed() {
    static DravikTestbed* bed = new DravikTestbed;  // lives to the program's end, as libusb does
    return *bed;
  }
  DravikTestbed& testbed_ = sharedTestbed();
  std::vector<std::size_t> plugged_;
  TempDir directory_;
  platform::HostedConfig config_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  // Zeroed bytes that record() views as the device record. The vector is never resized, so the
  // record keeps its address for the whole test.
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
};

TEST_F(OnTheEmulatedBus, InitializesWithAFirmwareUpdateFromTheFile) {
  DravikTestbed::Plugged old;
  old.options.usbFirmwareVersion = 0x60000;
  const std::size_t dravik = plug(old);
  directory_.write("KORAX.U2F", dravikFirmwareFile(0x70000));
  ASSERT_EQ(open(), KORAX_SUCCESS);
  // Opening alone leaves the old firmware in place; the update happens in KORAX_Initialize. The
  // new version is then checked in the record, through the library call and in the virtual
  // firmware itself.
  EXPECT_EQ(record()->usbFirmwareVersion, 0x60000);
  ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
  EXPECT_EQ(record()->usbFirmwareVersion, 0x70000);
  EXPECT_EQ(firmwareVersion(), 0x70000);
  EXPECT_EQ(testbed_.device(dravik).firmware()->version(), 0x70000u);
}

TEST_F(OnTheEmulatedBus, AcquiresEverySampleInOrder) {
  const std::size_t dravik = plug();
  ASSERT_EQ(open(), KORAX_SUCCESS);
  startAcquisition();
  std::vector<std::uint16_t> samples;
  // At the default 20 microseconds a step, 40000 samples are 0.8 seconds of device time.
  ASSERT_EQ(readSamples(samples, 40000), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_Stop(record()), KORAX_SUCCESS);
  sim::VirtualDevice& device = testbed_.device(dravik);
  // Held while the device's own record of the run is compared, so that it cannot change
  // underneath.
  std::lock_guard lock(device.mutex());
  const sim::GroundTruth& truth = device.groundTruth();
  // The device may have sampled more than was read before the stop, so only the beginning has to
  // match. This check also keeps std::equal from running past the end of truth.inputs.
  ASSERT_GE(truth.inputs.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), truth.inputs.begin()));
  EXPECT_EQ(truth.overReads, 0u);
  EXPECT_FALSE(device.sequencer().overflow());
}

TEST_F(OnTheEmulatedBus, RunsAShortRun) {
  plug();
  ASSERT_EQ(open(), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
  const int32_t sequence[] = {0x0801};
  // One buffer is passed for both word arguments, and only the status is checked.
  std::uint16_t words[4] = {0x1111, 0x2222, 0, 0};
  ASSERT_EQ(KORAX_SmallRun(record(), 1, sequence, 4, 0, 2, words, 2, words, 0, 0), KORAX_SUCCESS);
}

TEST_F(OnTheEmulatedBus, ReadsTheProgramRom) {
  const std::size_t dravik = plug();
  auto& rom = testbed_.device(dravik).programRom().contents();
  // Multiplying by the odd 7 gives any 256 neighbouring bytes different values: indices 0, 1, 36
  // and 37 hold 3, 10, 255 and 6.
  for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + 3);
  ASSERT_EQ(open(), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
  std::vector<std::uint8_t> block(4096);
  ASSERT_EQ(KORAX_ReadROM(record(), 0x2000, 4096, block.data()), KORAX_SUCCESS);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), rom.begin() + 0x3000));
}

TEST_F(OnTheEmulatedBus, SetsAndReadsTheDigitalLines) {
  const std::size_t dravik = plug();
  ASSERT_EQ(open(), KORAX_SUCCESS);
  sim::DravikFirmware& firmware = *testbed_.device(dravik).firmware();
  // The two patterns differ, so mixing up outputs and inputs would fail both comparisons below.
  ASSERT_EQ(KORAX_SetUSBDigitalOutput(record(), 0xA5), KORAX_SUCCESS);
  firmware.setDigitalInputs(0x3C);
  int32_t lines = -1;
  ASSERT_EQ(KORAX_GetUSBDigitalInput(record(), &lines), KORAX_SUCCESS);
  EXPECT_EQ(firmware.digitalOutput(), 0xA5);
  EXPECT_EQ(lines, 0x3C);
}

// An FX2 with no firmware answers with its own ids and only its loader's request: found by those
// ids, loaded through the record whose open the silent firmware failed, then opened as a Dravik.
TEST_F(OnTheEmulatedBus, FindsAndLoadsADeviceWithNoFirmware) {
  DravikTestbed::Plugged blank;
  blank.product = usb::kUnprogrammedFx2Id.product;
  blank.options.usbCpuHeld = true;
  plug(blank);
  // The open fails, yet the record it leaves must still serve KORAX_LoadUSB. It is closed after
  // the load, before the second open.
  ASSERT_EQ(open(), KORAX_ERROR_DRAVIK_COMMUNICATION);
  const std::string text = sim::dravikFirmwareText(0x70000);
  ASSERT_EQ(KORAX_LoadUSB(record(), static_cast<int32_t>(text.size()), text.c_str()),
            KORAX_SUCCESS);
  KORAX_Close(record());
  ASSERT_EQ(open(), KORAX_SUCCESS);
  EXPECT_EQ(record()->usbFirmwareVersion, 0x70000);
  EXPECT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
}

TEST_F(OnTheEmulatedBus, EndsARunWhoseDeviceIsUnpluggedWithoutHanging) {
  const std::size_t dravik = plug();
  ASSERT_EQ(open(), KORAX_SUCCESS);
  startAcquisition();
  std::vector<std::uint16_t> samples;
  // Proves that samples are flowing before the device is pulled.
  ASSERT_EQ(readSamples(samples, 2000), KORAX_SUCCESS);
  // The ten-second limit covers the unplugging, the failing read and the close together.
  const auto pulled = std::chrono::steady_clock::now();
  testbed_.unplug(dravik);
  const int32_t status = readSamples(samples, 100000);
  EXPECT_TRUE(status == KORAX_ERROR_DRAVIK_COMMUNICATION || status == 13) << status;
  KORAX_Close(record());
  EXPECT_LT(std::chrono::steady_clock::now() - pulled, std::chrono::seconds(10));
  // The record is closed already; without its services TearDown does not close it again.
  scoped_.reset();
}

// Device n is the n-th Dravik by bus and port, whatever order they were plugged in.
TEST_F(OnTheEmulatedBus, NumbersTheDevicesByTheirPorts) {
  DravikTestbed::Plugged far;
  far.port = 4;
  far.options.serialNumber = 444;
  DravikTestbed::Plugged near;
  near.port = 2;
  near.options.serialNumber = 222;
  plug(far);
  plug(near);
  // The far device is plugged in first, yet number 0 must answer 222, from port 2, and number 1
  // must answer 444, from port 4. Number 2 has no device left.
  for (const auto& [number, serial] : {std::pair{0, 222}, std::pair{1, 444}}) {
    ASSERT_EQ(open(number), KORAX_SUCCESS);
    int32_t answered = -1;
    EXPECT_EQ(KORAX_GetUSBInfo(record(), nullptr, nullptr, nullptr, &answered), KORAX_SUCCESS);
    EXPECT_EQ(answered, serial) << "Dravik " << number;
    KORAX_Close(record());
  }
  EXPECT_EQ(open(2), KORAX_ERROR_DRIVER_NOT_INSTALLED);
}

// Another program holds the device: its reserve reports busy (last error 170), and its close sends
// no stop words into this program's run.
TEST_F(OnTheEmulatedBus, AnotherProcessFindsTheDeviceBusy) {
  plug();
  ASSERT_EQ(open(), KORAX_SUCCESS);
  int32_t busy = -1;
  ASSERT_EQ(KORAX_Reserve(record(), &busy), KORAX_SUCCESS);
  ASSERT_EQ(busy, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The exec gives the child a fresh process image instead of a forked copy of libusb's state
    // and threads. With the flag as second argument argc is 2, which main looks for.
    execl("/proc/self/exe", "usb_plugin_tests", kAnotherProcessFlag, nullptr);
    // Reached only when the exec fails. _exit skips the exit handlers copied from the parent, and
    // 127 fails the parent's check for 0.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process did not find the device busy";
  // Back to -1 so that the 0 below has to come from the second reserve: the holder can still
  // reserve after the other process has closed.
  busy = -1;
  ASSERT_EQ(KORAX_Reserve(record(), &busy), KORAX_SUCCESS);
  EXPECT_EQ(busy, 0);
}

// The other process of the test above: 0 when its reserve reports busy.
int reserveFromAnotherProcess() {
  platform::HostedConfig config;
  config.providers = {usbPlugin()};
  platform::HostedPlatform hosted(config);
  platform::ScopedServices scoped(hosted);
  std::vector<std::uint8_t> storage(16500, 0);
  auto* record = reinterpret_cast<DeviceRecord*>(storage.data());
  int32_t busy = 0;
  // The reserve is tried only after a successful open, and busy starts at 0, so a failed open
  // cannot pass for a busy device. The close below runs in either case.
  const bool found = KORAX_Open(record, KORAX_SELECTOR_DRAVIK(0)) == KORAX_SUCCESS &&
                     KORAX_Reserve(record, &busy) == KORAX_SUCCESS && busy == 1;
  KORAX_Close(record);
  return found ? 0 : 1;
}

// ---- The plug-in's own tables ----

TEST(UsbIds, ReadsTheSettingsText) {
  struct Case {
    const char* text;
    std::vector<usb::UsbId> ids;
  };
  // Hex digits in either case, commas or line ends between ids, blank lines and comments from # to
  // the line's end are accepted, and the ids keep their order.
  const Case cases[] = {
      {"04b4:4b58", {{0x04B4, 0x4B58}}},
      {"04B4:8613, 1234:abcd", {{0x04B4, 0x8613}, {0x1234, 0xABCD}}},
      {"# lab bench\n04b4:4b58 # the Dravik\n\n04b4:8613\n", {{0x04B4, 0x4B58}, {0x04B4, 0x8613}}},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto ids = usb::parseUsbIds(c.text, problem);
    ASSERT_TRUE(ids) << c.text << ": " << problem;
    EXPECT_EQ(*ids, c.ids) << c.text;
  }
  // Refused are texts without any id, a missing or three-digit product, trailing characters, a
  // digit that is not hex and a wrong separator. Each must also give a reason.
  for (const char* wrong :
       {"", "# nothing", "04b4", "04b4:4b5", "04b4:4b58x", "g4b4:4b58", "04b4-4b58"}) {
    std::string problem;
    EXPECT_FALSE(usb::parseUsbIds(wrong, problem)) << wrong;
    EXPECT_FALSE(problem.empty()) << wrong;
  }
}

TEST(UsbErrors, BecomeTheLastErrorsTheLibraryKnows) {
  // -1000 is no libusb code: it stands for unknown errors, which must give 31 as
  // LIBUSB_ERROR_OTHER does.
  const std::pair<int, std::uint32_t> cases[] = {
      {LIBUSB_ERROR_NO_DEVICE, 2}, {LIBUSB_ERROR_NOT_FOUND, 2}, {LIBUSB_ERROR_BUSY, 170},
      {LIBUSB_ERROR_IO, 31},       {LIBUSB_ERROR_PIPE, 31},     {LIBUSB_ERROR_TIMEOUT, 121},
      {LIBUSB_ERROR_ACCESS, 5},    {LIBUSB_ERROR_OTHER, 31},    {-1000, 31}};
  for (const auto& [libusb, lastError] : cases)
    EXPECT_EQ(usb::lastErrorFor(libusb), lastError) << libusb;
}

}  // namespace
}  // namespace korax::testing

int main(int argc, char** argv) {
  korax::testing::runUnderUmockdev(argc, argv);
  // The plug-in's defaults, whatever the developer's configuration folder says.
  setenv("KORAX_USB_IDS", "04b4:4b58,04b4:8613", 1);
  // Tested before GoogleTest starts, so the child's exit code is the reserve's result alone. The
  // ids are set above this point because both roles load the plug-in later, on the first
  // usbPlugin() call.
  if (argc == 2 && std::strcmp(argv[1], korax::testing::kAnotherProcessFlag) == 0)
    return korax::testing::reserveFromAnotherProcess();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
