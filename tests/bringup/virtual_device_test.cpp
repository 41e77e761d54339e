// The logic download end to end: the library's own download configures the virtual device's FPGAs
// through every transport, and the signatures tell which logic runs.
#include "sim/virtual_device.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/device_record.h"
#include "bringup/logic_download.h"
#include "bringup/logic_images.h"
#include "bringup/rom_byte.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "protocol/driver_codes.h"
#include "support/virtual_device_fixture.h"

namespace korax::testing {
namespace {

using sim::DeviceKind;
using sim::LogicDesign;
using sim::VirtualDeviceOptions;

// One virtual device on a virtual clock, opened by the library.
class OnTheVirtualDevice : public VirtualDeviceFixture {
 protected:
  // The value starts at -1 so that a read that stores nothing cannot pass for a signature. The
  // status is checked with EXPECT because ASSERT needs a function that returns void; a failed read
  // is reported and the caller still compares the value.
  int32_t signature() {
    int32_t value = -1;
    EXPECT_EQ(readLcaSignature(record(), &value), KORAX_SUCCESS);
    return value;
  }
  // A successful status is demanded even in the tests that make the ROM unreadable: the probe
  // hides that failure and shows it only as the smaller size.
  int32_t fifoSize() {
    int32_t size = -1;
    EXPECT_EQ(probeFifoSize(record(), &size), KORAX_SUCCESS);
    return size;
  }
};

// One row of the table. The isolated image and the isolated design must belong together, since the
// test loads the one and expects the board to run the other.
struct SetupCase {
  const char* name;
  DeviceKind kind;
  std::uint32_t platformId;
  std::uint32_t firmware;  // the Dravik's
  // Used three times: it sets up the device, it is the answer expected from the probe, and it is
  // the size the sequencer must have at the end.
  std::uint32_t fifoSamples;
  // A bare pointer without a length. The test pairs it with kIsolatedImageBytes, so it must point
  // at a whole isolated image.
  const std::uint8_t* isolatedImage;
  LogicDesign isolatedDesign;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class LoadSequenceTest : public OnTheVirtualDevice,
                         public ::testing::WithParamInterface<SetupCase> {};

// The three loads of an initialization: the loader through the command port, an isolated image
// through the loader, then the interface image that suits the FIFO the ROM reports.
TEST_P(LoadSequenceTest, ConfiguresBothFpgasAndReadsTheirSignatures) {
  const SetupCase& c = GetParam();
  VirtualDeviceOptions options;
  options.kind = c.kind;
  options.usbFirmwareVersion = c.firmware;
  options.fifoSamples = c.fifoSamples;
  // The Windows 9x row talks to the PCI driver in its VxD form. The other rows keep the default
  // form from the options.
  if (c.platformId == platform::kPlatformWindows9x) options.pciDriver = sim::PciDriverForm::kVxd;
  attach(options);
  open(c.platformId);

  // The probe runs before any image is loaded, and its answer is kept because it selects the
  // interface image further down.
  const int32_t samples = fifoSize();
  EXPECT_EQ(samples, static_cast<int32_t>(c.fifoSamples));
  // The loads are asserted, not just expected, because the next one goes through the logic this
  // one leaves behind.
  ASSERT_EQ(loadCommandImage(record(), loaderImage), KORAX_SUCCESS);
  EXPECT_EQ(signature(), 60);
  ASSERT_EQ(loadDataImage(record(), IsolatedImage(c.isolatedImage, kIsolatedImageBytes)),
            KORAX_SUCCESS);
  // The loader keeps running while it passes the isolated image on, so the signature stays 60. It
  // cannot tell the isolated designs apart, which is why the board is asked as well.
  EXPECT_EQ(signature(), 60);
  EXPECT_EQ(device().board().isolatedDesign(), c.isolatedDesign);
  // A probe answer of 256K takes the 256K image and any other answer takes the 1M image. The
  // reference binds to the array itself, so its length stays known to the call below.
  const auto& acquisition = samples == kFifoSamples256K ? interfaceImage256K : interfaceImage1M;
  ASSERT_EQ(loadCommandImage(record(), acquisition), KORAX_SUCCESS);
  EXPECT_EQ(signature(), 59);
  EXPECT_EQ(device().sequencer().fifoSamples(), c.fifoSamples);
  // Replacing the loader with the interface image must reconfigure one FPGA only; the isolated one
  // has to keep its design.
  EXPECT_EQ(device().board().isolatedDesign(), c.isolatedDesign) << "lost by the reload";
}

// 0x100000 is 1,048,576 samples, four times the 0x40000 (262,144) of the smaller FIFO.
constexpr std::uint32_t k1M = 0x100000;
constexpr std::uint32_t k256K = 0x40000;

// The Dravik firmware has its major number in the upper 16 bits and its minor number in the lower
// ones, so 0x50006 is the row Dravik5_6. PCI rows pass 0. The row names become test names, which
// may hold only letters, digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Transports, LoadSequenceTest,
    ::testing::Values(SetupCase{"PciNt1M", DeviceKind::kPciCard, platform::kPlatformNt, 0, k1M,
                                isolatedImageStandard, LogicDesign::kIsolatedStandard},
                      SetupCase{"PciNt256K", DeviceKind::kPciCard, platform::kPlatformNt, 0, k256K,
                                isolatedImagePhaseShift, LogicDesign::kIsolatedPhaseShift},
                      SetupCase{"PciVxd256K", DeviceKind::kPciCard, platform::kPlatformWindows9x, 0,
                                k256K, isolatedImageDynamicClamp,
                                LogicDesign::kIsolatedDynamicClamp},
                      SetupCase{"PciDirectPorts1M", DeviceKind::kPciCard, platform::kPlatformWin32s,
                                0, k1M, isolatedImageStandard, LogicDesign::kIsolatedStandard},
                      SetupCase{"Dravik2_0", DeviceKind::kDravik, platform::kPlatformNt, 0x20000,
                                k256K, isolatedImageStandard, LogicDesign::kIsolatedStandard},
                      SetupCase{"Dravik4_0", DeviceKind::kDravik, platform::kPlatformNt, 0x40000,
                                k1M, isolatedImagePhaseShift, LogicDesign::kIsolatedPhaseShift},
                      SetupCase{"Dravik5_0", DeviceKind::kDravik, platform::kPlatformNt, 0x50000,
                                k1M, isolatedImageDynamicClamp, LogicDesign::kIsolatedDynamicClamp},
                      SetupCase{"Dravik5_5", DeviceKind::kDravik, platform::kPlatformNt, 0x50005,
                                k256K, isolatedImageStandard, LogicDesign::kIsolatedStandard},
                      SetupCase{"Dravik5_6", DeviceKind::kDravik, platform::kPlatformNt, 0x50006,
                                k1M, isolatedImageStandard, LogicDesign::kIsolatedStandard},
                      SetupCase{"Dravik6_0", DeviceKind::kDravik, platform::kPlatformNt, 0x60000,
                                k256K, isolatedImagePhaseShift, LogicDesign::kIsolatedPhaseShift},
                      SetupCase{"Dravik7_0", DeviceKind::kDravik, platform::kPlatformNt, 0x70000,
                                k1M, isolatedImageDynamicClamp,
                                LogicDesign::kIsolatedDynamicClamp}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- A wrong image shows as a wrong signature ----

template <std::size_t Size>
std::array<std::uint8_t, Size> copyOf(const std::uint8_t (&image)[Size]) {
  // Left uninitialized because the copy fills it completely: Size is deduced from the source
  // array, so both have the same length.
  std::array<std::uint8_t, Size> copy;
  std::copy(std::begin(image), std::end(image), copy.begin());
  return copy;
}

// The loader with its preamble broken: the FPGA refuses the stream and stays unconfigured.
const auto kBrokenLoader = [] {
  auto image = copyOf(loaderImage);
  // Flips a single bit in the second byte; the length and the other bytes stay those of the good
  // loader.
  image[1] ^= 0x04;
  return image;
}();
// An isolated image cut short: padded with 0 bits, so the frames after the first break.
const auto kTruncatedIsolated = [] {
  auto image = copyOf(isolatedImageStandard);
  // Keeps the first 1000 bytes and clears the rest without shortening the array, because the load
  // still takes a full kIsolatedImageBytes.
  std::fill(image.begin() + 1000, image.end(), 0);
  return image;
}();

// Names the load that gets the wrong image. It also decides how far the sequence runs, since
// nothing is loaded after the wrong one.
enum class Slot { kLoader, kIsolated, kInterface };

struct WrongImageCase {
  const char* name;
  Slot slot;
  // Not owned, and read for the full image length of its slot, so it must point at an array that
  // lives as long as the program. The altered copies above are namespace constants for that
  // reason.
  const std::uint8_t* image;
  // The signature expected after the last load that the slot allows.
  int32_t signature;
};

class WrongImageTest : public OnTheVirtualDevice,
                       public ::testing::WithParamInterface<WrongImageCase> {};

// Each load must report KORAX_SUCCESS even with a wrong image. The download does not notice the
// mistake; only the signature read afterwards shows it.
TEST_P(WrongImageTest, GivesAnotherSignatureThanTheExpectedOne) {
  const WrongImageCase& c = GetParam();
  attach({});
  open();
  // Gives the wrong image to the slot under test and the right one to the others, so one sequence
  // serves the whole table.
  auto slotImage = [&c](Slot slot, const std::uint8_t* right) {
    return c.slot == slot ? c.image : right;
  };
  ASSERT_EQ(loadCommandImage(record(), InterfaceImage(slotImage(Slot::kLoader, loaderImage),
                                                      kInterfaceImageBytes)),
            KORAX_SUCCESS);
  // With a wrong loader the sequence ends here. Otherwise 60 must be read first, which proves that
  // the loader runs and that a later odd signature comes from the later image.
  if (c.slot != Slot::kLoader) {
    ASSERT_EQ(signature(), 60);
    ASSERT_EQ(
        loadDataImage(record(), IsolatedImage(slotImage(Slot::kIsolated, isolatedImageStandard),
                                              kIsolatedImageBytes)),
        KORAX_SUCCESS);
  }
  // In the isolated case this load is skipped, since a good interface image would replace the
  // loader and its 61 could no longer be read.
  if (c.slot == Slot::kInterface) {
    ASSERT_EQ(signature(), 60);
    ASSERT_EQ(loadCommandImage(record(), InterfaceImage(c.image, kInterfaceImageBytes)),
              KORAX_SUCCESS);
  }
  EXPECT_EQ(signature(), c.signature);
}

// Intact images for the command FPGA answer with their own signature (58, 59 or 60) even in the
// wrong slot, while a stream the FPGA cannot take gives 127. A bad isolated image turns the
// loader's 60 into 61.
INSTANTIATE_TEST_SUITE_P(
    Images, WrongImageTest,
    ::testing::Values(
        WrongImageCase{"RomProgrammerAsLoader", Slot::kLoader, romProgrammerImage, 58},
        WrongImageCase{"BrokenLoader", Slot::kLoader, kBrokenLoader.data(), 127},
        WrongImageCase{"InterfaceAsLoader", Slot::kLoader, interfaceImage1M, 59},
        WrongImageCase{"TruncatedIsolated", Slot::kIsolated, kTruncatedIsolated.data(), 61},
        WrongImageCase{"LoaderAsInterface", Slot::kInterface, loaderImage, 60},
        // The first 8064 bytes of an isolated image: a stream of the other FPGA kind.
        WrongImageCase{"IsolatedAsInterface", Slot::kInterface, isolatedImageStandard, 127}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(OnTheVirtualDevice, AWrongSignatureFromTheDeviceIsReadAsItIs) {
  attach({});
  // The override is tied to the loader design, so 44 replaces the usual 60 once the loader runs.
  // The read still succeeds: judging the value is left to the caller.
  device().faults().signatures[LogicDesign::kLoader] = 44;
  open();
  ASSERT_EQ(loadCommandImage(record(), loaderImage), KORAX_SUCCESS);
  EXPECT_EQ(signature(), 44);
}

// ---- The FIFO-size probe ----

TEST_F(OnTheVirtualDevice, AProbeOfAPciCardWhoseRomCannotBeReadGives256K) {
  attach({});  // a 1M card
  open();
  // Added after open() so that nothing the opening reads can use the fault up before the probe
  // meets it.
  device().faults().add(
      {sim::OperationKind::kRead, std::nullopt, std::nullopt, 0, 1, platform::kErrorGenFailure});
  EXPECT_EQ(fifoSize(), kFifoSamples256K);
  // The second probe finds the true size: the fault is spent, and the 256K of the failed attempt
  // was not remembered.
  EXPECT_EQ(fifoSize(), kFifoSamples1M);
}

TEST_F(OnTheVirtualDevice, AProbeOfADravikWhoseRomCannotBeReadGives256K) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  attach(options);
  open();
  // The Dravik's ROM is read by a vendor request instead of a file read, so the fault is set on
  // that request.
  device().faults().add({sim::OperationKind::kControl, kUsbVendorRequest, std::uint8_t{221}, 0, 1,
                         platform::kErrorGenFailure});
  EXPECT_EQ(fifoSize(), kFifoSamples256K);
  EXPECT_EQ(fifoSize(), kFifoSamples1M);
}

TEST_F(OnTheVirtualDevice, TheRomByteReadReturnsTheProgramRomsByte) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  options.usbFirmwareVersion = 0x50000;
  // The byte is planted before the device is opened. 0xC3 has its high bit set, so a read that
  // extended the sign into the 32-bit result would give -61 instead of 195.
  attach(options).programRom().contents()[0x1234] = 0xC3;
  open();
  int32_t byte = -1;
  EXPECT_EQ(readRomByte(record(), 0x1234, &byte), KORAX_SUCCESS);
  EXPECT_EQ(byte, 0xC3);
}

}  // namespace
}  // namespace korax::testing
