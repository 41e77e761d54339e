#include "sim/fpga.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bringup/logic_images.h"

namespace korax::sim {
namespace {

struct Image {
  const char* name;
  std::span<const std::uint8_t> bytes;
  FpgaKind kind;
  LogicDesign design;
};

const Image kImages[] = {
    {"loader", loaderImage, FpgaKind::kInterface, LogicDesign::kLoader},
    {"interface256K", interfaceImage256K, FpgaKind::kInterface, LogicDesign::kInterface256K},
    {"interface1M", interfaceImage1M, FpgaKind::kInterface, LogicDesign::kInterface1M},
    {"romProgrammer", romProgrammerImage, FpgaKind::kInterface, LogicDesign::kRomProgrammer},
    {"isolatedStandard", isolatedImageStandard, FpgaKind::kIsolated,
     LogicDesign::kIsolatedStandard},
    {"isolatedPhaseShift", isolatedImagePhaseShift, FpgaKind::kIsolated,
     LogicDesign::kIsolatedPhaseShift},
    {"isolatedDynamicClamp", isolatedImageDynamicClamp, FpgaKind::kIsolated,
     LogicDesign::kIsolatedDynamicClamp},
};

// Shifts the image's bits `first` to `end`, each byte least significant bit first, as the host's
// download does.
void shift(Fpga& fpga, std::span<const std::uint8_t> image, std::size_t end,
           std::size_t first = 0) {
  for (std::size_t i = first; i < end; ++i) fpga.clockBit(((image[i / 8] >> (i % 8)) & 1) != 0);
}

void shift(Fpga& fpga, std::span<const std::uint8_t> image) {
  shift(fpga, image, image.size() * 8);
}

std::vector<std::uint8_t> withBitFlipped(std::span<const std::uint8_t> image, std::size_t bit) {
  std::vector<std::uint8_t> copy(image.begin(), image.end());
  copy[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  return copy;
}

class EveryImage : public ::testing::TestWithParam<Image> {};

TEST_P(EveryImage, ConfiguresItsFpgaAndNamesItsDesign) {
  const Image& image = GetParam();
  Fpga fpga(image.kind);
  shift(fpga, image.bytes);
  EXPECT_TRUE(fpga.configured());
  EXPECT_EQ(fpga.design(), image.design) << designName(fpga.design());
  // The host ends each download with a few more clocks; they change nothing.
  for (int i = 0; i < 4; ++i) fpga.clockBit(i % 2 == 0);
  EXPECT_TRUE(fpga.configured());
  EXPECT_EQ(fpga.design(), image.design);
}

TEST_P(EveryImage, StaysUnconfiguredWhenCutShort) {
  const Image& image = GetParam();
  const FrameGeometry geometry = frameGeometry(image.kind);
  const std::size_t streamEnd = kHeaderBits + geometry.frames * geometry.bitsPerFrame;
  for (std::size_t bits : {std::size_t{0}, image.bytes.size() * 4, streamEnd - 1}) {
    Fpga fpga(image.kind);
    shift(fpga, image.bytes, bits);
    EXPECT_FALSE(fpga.configured()) << bits << " bits";
    EXPECT_EQ(fpga.design(), LogicDesign::kNone);
  }
}

TEST_P(EveryImage, DoesNotConfigureTheOtherFpgaKind) {
  const Image& image = GetParam();
  Fpga fpga(image.kind == FpgaKind::kInterface ? FpgaKind::kIsolated : FpgaKind::kInterface);
  shift(fpga, image.bytes);
  EXPECT_FALSE(fpga.configured());
  EXPECT_EQ(fpga.design(), LogicDesign::kNone);
}

INSTANTIATE_TEST_SUITE_P(Fpga, EveryImage, ::testing::ValuesIn(kImages),
                         [](const auto& test) { return std::string(test.param.name); });

struct Corruption {
  const char* what;
  std::size_t bit;  // stream position in the interface FPGA's image (172-bit frames)
};

// Positions: 0-7 leading ones, 8-11 preamble, 12-35 length count (MSB first), 36-39 ones, frames
// from 40. The loader's length count is 0x00FAC6; clearing its bit 15 ends it before the last
// frame.
const Corruption kCorruptions[] = {
    {"first leading one", 0},
    {"fifth leading one", 4},
    {"preamble 0", 8},
    {"preamble 1", 10},
    {"preamble last 0", 11},
    {"length count top bit", 12},
    {"length count below the frames", 20},
    {"ones after the length count", 37},
    {"start bit of the first frame", 40},
    {"stop bit of the first frame", 40 + 169},
    {"last stop bit of the first frame", 40 + 171},
    {"start bit of a middle frame", 40 + 200 * 172},
    {"stop bit of the last frame", 40 + 373 * 172 - 1},
};

class CorruptedLoader : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptedLoader, DoesNotConfigure) {
  Fpga fpga(FpgaKind::kInterface);
  shift(fpga, withBitFlipped(loaderImage, GetParam().bit));
  EXPECT_FALSE(fpga.configured());
  EXPECT_EQ(fpga.design(), LogicDesign::kNone);
}

INSTANTIATE_TEST_SUITE_P(Fpga, CorruptedLoader, ::testing::ValuesIn(kCorruptions),
                         [](const auto& test) {
                           std::string name = test.param.what;
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           return name;
                         });

TEST(Fpga, NeedsAtLeastFourOnesBeforeThePreamble) {
  // The images open with eight; the ones are counted clocks like every other bit, and the padding
  // at the image's end gives the few clocks that a shorter run leaves missing.
  for (std::size_t dropped : {0, 4, 5, 8}) {
    Fpga fpga(FpgaKind::kInterface);
    shift(fpga, loaderImage, sizeof loaderImage * 8, dropped);
    EXPECT_EQ(fpga.configured(), dropped <= 4) << dropped << " ones dropped";
  }
}

TEST(Fpga, ConfiguresWithAnUnknownDesignWhenTheTagIsDamaged) {
  Fpga fpga(FpgaKind::kInterface);
  shift(fpga, withBitFlipped(loaderImage, kHeaderBits + 1 + 20));
  EXPECT_TRUE(fpga.configured());
  EXPECT_EQ(fpga.design(), LogicDesign::kUnknown);
}

TEST(Fpga, AResetClearsTheLogicAndAcceptsANewStreamAfterAnError) {
  Fpga fpga(FpgaKind::kInterface);
  shift(fpga, loaderImage);
  ASSERT_EQ(fpga.design(), LogicDesign::kLoader);

  fpga.beginConfiguration();
  EXPECT_FALSE(fpga.configured());
  EXPECT_EQ(fpga.design(), LogicDesign::kNone);
  shift(fpga, withBitFlipped(interfaceImage1M, kHeaderBits));
  EXPECT_TRUE(fpga.streamError());
  // Without a reset even a good stream is ignored.
  shift(fpga, interfaceImage1M);
  EXPECT_FALSE(fpga.configured());

  fpga.beginConfiguration();
  shift(fpga, interfaceImage1M);
  EXPECT_EQ(fpga.design(), LogicDesign::kInterface1M);
}

}  // namespace
}  // namespace korax::sim
