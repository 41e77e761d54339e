// The two FPGAs configured through the card's registers, exactly as the host shifts the images.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "bringup/logic_download.h"
#include "bringup/logic_images.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "sim/device_host.h"

namespace korax::sim::testing {
namespace {

// The images go down through the library's own download on an opened record; the host's handle
// reads the signature, the ROM and the status beside it (each handle selects its own port).
class FpgaRouting : public VirtualDeviceTest {
 protected:
  void SetUp() override {
    config_.clock = clock_;
    device().attach(config_);
    platform_.emplace(config_);
    scoped_.emplace(*platform_);
    ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_PCI(0)), 0);
    host_ = std::make_unique<PciHost>(open("\\\\.\\KORAX"));
  }
  void loadCommand(std::span<const std::uint8_t, kInterfaceImageBytes> image) {
    ASSERT_EQ(loadCommandImage(record(), image), 0);
  }
  void loadData(std::span<const std::uint8_t, kIsolatedImageBytes> image) {
    ASSERT_EQ(loadDataImage(record(), image), 0);
  }
  // The download stopped by a failing transfer after `chunks` chunks of 32 image bytes: the stream
  // is cut short there, as a failing driver cuts it.
  void loadCommandCut(std::span<const std::uint8_t, kInterfaceImageBytes> image,
                      std::uint64_t chunks) {
    cutAfter(kCommandWordsBeforeStream + chunks);
    EXPECT_NE(loadCommandImage(record(), image), 0);
  }
  void loadDataCut(std::span<const std::uint8_t, kIsolatedImageBytes> image, std::uint64_t chunks) {
    cutAfter(kDataWordsBeforeStream + chunks);
    EXPECT_NE(loadDataImage(record(), image), 0);
  }
  PciHost& host() { return *host_; }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }

 private:
  static constexpr std::uint64_t kCommandWordsBeforeStream = 5;  // 8000, twice 8008 and 8009
  static constexpr std::uint64_t kDataWordsBeforeStream = 4;     // twice 0001 and 0000
  void cutAfter(std::uint64_t writes) {
    device().faults().add({OperationKind::kWrite, std::nullopt, std::nullopt, writes});
  }

  platform::HostedConfig config_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
  std::unique_ptr<PciHost> host_;
};

TEST_F(FpgaRouting, TheLibrarysLoadOrderGivesSignatures60Then60Then59) {
  EXPECT_EQ(host().signature(), kSignatureNoLogic);
  loadCommand(loaderImage);
  EXPECT_EQ(host().signature(), 60);
  loadData(isolatedImagePhaseShift);
  EXPECT_EQ(host().signature(), 60);
  EXPECT_EQ(device().board().isolatedDesign(), LogicDesign::kIsolatedPhaseShift);
  loadCommand(interfaceImage256K);
  EXPECT_EQ(host().signature(), 59);
  EXPECT_EQ(device().board().interfaceDesign(), LogicDesign::kInterface256K);
  EXPECT_EQ(device().sequencer().fifoSamples(), 0x40000u);
  // The isolated FPGA keeps its logic while the interface FPGA is reloaded.
  EXPECT_EQ(device().board().isolatedDesign(), LogicDesign::kIsolatedPhaseShift);
}

// Nothing drives the bus while the interface FPGA is unconfigured: every read of either register
// gives all ones, also right after a command word, and after a load that left it unconfigured.
TEST_F(FpgaRouting, AnUnconfiguredInterfaceReadsAllOnesOnEveryRead) {
  const std::vector<std::uint16_t> allOnes(3, 0xFFFF);
  for (std::uint16_t word : {0x1002, 0x1001, 0x1000, 0x8000, 0x8008, 0x8001}) {
    host().command(word);
    EXPECT_EQ(host().read(4, 3), allOnes) << std::hex << word;
    EXPECT_EQ(host().read(0, 3), allOnes) << std::hex << word;
  }
  loadCommandCut(interfaceImage1M, 125);
  host().command(0x1002);
  EXPECT_EQ(host().read(4, 3), allOnes);
}

TEST_F(FpgaRouting, TheRomByteReadWorksWithoutAnyLogicAndWithEachLogic) {
  device().programRom().contents()[0x1234] = 0x5A;
  EXPECT_EQ(host().romByte(3), 0x01);  // the 1M flag
  EXPECT_EQ(host().romByte(0x1234), 0x5A);
  loadCommand(loaderImage);
  EXPECT_EQ(host().romByte(0x1234), 0x5A);
  loadCommand(interfaceImage1M);
  EXPECT_EQ(host().romByte(0x1234), 0x5A);
  EXPECT_EQ(host().signature(), 59);
}

// A ROM byte read that failed before its closing 0x8000 leaves the ROM on the data register; the
// status select takes it off again, so that the host's ready wait sees the status word.
TEST_F(FpgaRouting, AStatusSelectEndsARomReadLeftOpen) {
  host().command(0x8000);
  host().command(0x8002);
  host().data(3);
  EXPECT_EQ(host().readData(), 0x01);
  host().command(0x1002);
  EXPECT_EQ(host().readData(), 0xFFFF);  // no logic: nothing drives the bus
  loadCommand(interfaceImage1M);
  host().command(0x8002);
  host().data(3);
  EXPECT_EQ(host().readData(), 0x01);
  EXPECT_EQ((host().status() >> 4) & 0x7F, 59);
}

TEST_F(FpgaRouting, TheIsolatedFpgaListensOnlyWhileTheLoaderRuns) {
  loadData(isolatedImageStandard);
  EXPECT_EQ(device().board().isolatedDesign(), LogicDesign::kNone);
  loadCommand(interfaceImage1M);
  loadData(isolatedImageStandard);
  EXPECT_EQ(device().board().isolatedDesign(), LogicDesign::kNone);
  EXPECT_EQ(device().board().isolatedFpga().bitsReceived(), 0u);
}

// Bit positions in the serial stream: header 40 bits (eight 1s, preamble 0010 at bits 8-11,
// length count, 1111), then frames of 172 bits (interface FPGA): start bit 0, data, stop bits 111.
constexpr std::size_t kFrame = 172;
constexpr std::size_t frameStart(std::size_t frame) {
  return 40 + frame * kFrame;
}

std::vector<std::uint8_t> flipped(std::span<const std::uint8_t> image, std::size_t bit) {
  std::vector<std::uint8_t> copy(image.begin(), image.end());
  copy[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  return copy;
}

struct DamagedImage {
  const char* what;
  std::size_t flipBit;       // SIZE_MAX: none
  std::uint64_t keepChunks;  // chunks of 32 bytes that go down (SIZE_MAX: all)
  int signature;             // what the interface reports afterwards
};

class DamagedLoader : public FpgaRouting, public ::testing::WithParamInterface<DamagedImage> {};

TEST_P(DamagedLoader, LeavesTheInterfaceFpgaWithoutTheLoader) {
  const DamagedImage& damage = GetParam();
  std::vector<std::uint8_t> image(loaderImage, loaderImage + sizeof loaderImage);
  if (damage.flipBit != SIZE_MAX) image = flipped(image, damage.flipBit);
  const std::span<const std::uint8_t, kInterfaceImageBytes> whole(image.data(), image.size());
  if (damage.keepChunks == SIZE_MAX)
    loadCommand(whole);
  else
    loadCommandCut(whole, damage.keepChunks);
  EXPECT_EQ(host().signature(), damage.signature) << damage.what;
  EXPECT_FALSE(device().board().interfaceDesign() == LogicDesign::kLoader);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedLoader,
    ::testing::Values(
        DamagedImage{"cut in the middle", SIZE_MAX, 125, kSignatureNoLogic},
        // 8000 of the stream's 8025 bytes.
        DamagedImage{"cut in the last frames", SIZE_MAX, 250, kSignatureNoLogic},
        DamagedImage{"preamble bit", 9, SIZE_MAX, kSignatureNoLogic},
        DamagedImage{"start bit of frame 5", frameStart(5), SIZE_MAX, kSignatureNoLogic},
        DamagedImage{"stop bit of frame 100", frameStart(100) + kFrame - 2, SIZE_MAX,
                     kSignatureNoLogic},
        DamagedImage{"design tag bit", frameStart(0) + 4, SIZE_MAX, kSignatureUnknownLogic}));

TEST_F(FpgaRouting, AnIsolatedLoadThatDoesNotFinishChangesTheLoadersSignature) {
  loadCommand(loaderImage);
  loadDataCut(isolatedImageStandard, 187);  // 5984 bytes
  EXPECT_NE(host().signature(), 60);
  EXPECT_EQ(device().board().isolatedDesign(), LogicDesign::kNone);
  // An interface image does not fit the isolated FPGA.
  std::vector<std::uint8_t> foreign(kIsolatedImageBytes, 0xFF);
  std::copy(std::begin(loaderImage), std::end(loaderImage), foreign.begin());
  loadData(std::span<const std::uint8_t, kIsolatedImageBytes>(foreign.data(), foreign.size()));
  EXPECT_NE(host().signature(), 60);
  loadData(isolatedImageDynamicClamp);
  EXPECT_EQ(host().signature(), 60);
  EXPECT_EQ(device().board().isolatedDesign(), LogicDesign::kIsolatedDynamicClamp);
}

TEST_F(FpgaRouting, TheRomProgrammerDrivesTheProgramRomBus) {
  loadCommand(romProgrammerImage);
  EXPECT_EQ(host().signature(), kSignatureRomProgrammer);
  // Identification: AA at 5555, 55 at 2AAA, 90 at 5555, each a data byte word and an address
  // strobed by bit 15; then the ROM is read through the data port.
  auto busWrite = [&](std::uint16_t address, std::uint8_t byte) {
    host().command(static_cast<std::uint16_t>(0x9000 | byte));
    host().data(address);
    host().data(static_cast<std::uint16_t>(address | 0x8000));
  };
  host().command(0x8003);
  busWrite(0x5555, 0xAA);
  busWrite(0x2AAA, 0x55);
  busWrite(0x5555, 0x90);
  host().command(0x8002);
  host().data(0);
  const auto id0 = host().readData() & 0xFF;
  host().data(1);
  const auto id1 = host().readData() & 0xFF;
  EXPECT_EQ(id0, 0xBF);
  EXPECT_EQ(id1, 0x07);
}

// The words before a stream and the pause after each: a load takes only after a reset held long
// enough, released, and the clearing time after the release.
struct ResetStep {
  std::uint16_t word;
  std::uint64_t pause;
};
struct ResetCase {
  const char* what;
  std::vector<ResetStep> steps;
  bool configures;
};

class InterfaceReset : public FpgaRouting, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(InterfaceReset, DecidesWhetherTheStreamConfigures) {
  for (const ResetStep& step : GetParam().steps) {
    host().command(step.word);
    sleep(step.pause);
  }
  ASSERT_EQ(shiftCommandBits(record(), 0x8001, 0x0002, interfaceImage1M), 0);
  host().command(0x8009);
  EXPECT_EQ(device().board().interfaceDesign() == LogicDesign::kInterface1M, GetParam().configures)
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Words, InterfaceReset,
    ::testing::Values(
        ResetCase{"the loader's reset", {{0x8008, 5000}, {0x8009, 5000}}, true},
        ResetCase{"reset held 4.9 ms", {{0x8008, 4900}, {0x8009, 5000}}, false},
        ResetCase{"stream 4.9 ms after the release", {{0x8008, 5000}, {0x8009, 4900}}, false},
        ResetCase{"no release", {{0x8008, 10000}}, false},
        ResetCase{"release before the reset", {{0x8009, 5000}, {0x8008, 5000}}, false},
        ResetCase{"no reset", {{0x8000, 10000}}, false}));

class IsolatedReset : public FpgaRouting, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(IsolatedReset, DecidesWhetherTheStreamConfigures) {
  loadCommand(loaderImage);
  for (const ResetStep& step : GetParam().steps) {
    host().data(step.word);
    sleep(step.pause);
  }
  ASSERT_EQ(shiftDataBits(record(), 0x0002, 0x0004, isolatedImageStandard), 0);
  host().data(0x0002);
  const bool configured = device().board().isolatedDesign() == LogicDesign::kIsolatedStandard;
  EXPECT_EQ(configured, GetParam().configures) << GetParam().what;
  EXPECT_EQ(host().signature(), configured ? 60 : 61) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Words, IsolatedReset,
    ::testing::Values(
        ResetCase{"the loader's reset", {{0x0001, 10000}, {0x0000, 1000}}, true},
        ResetCase{"reset held 9.9 ms", {{0x0001, 9900}, {0x0000, 1000}}, false},
        ResetCase{"stream 0.9 ms after the release", {{0x0001, 10000}, {0x0000, 900}}, false},
        ResetCase{"stream at the release", {{0x0001, 10000}}, false},
        ResetCase{"no reset", {{0x0000, 20000}}, false}));

}  // namespace
}  // namespace korax::sim::testing
