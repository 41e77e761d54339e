// Reading and programming the program ROM of the virtual device: both chip kinds, on the PCI card
// and on the Dravik, checked against the chip's own contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bringup/logic_download.h"
#include "korax.h"
#include "rom/program_rom_bus.h"
#include "support/virtual_device_fixture.h"

namespace korax::testing {
namespace {

using sim::DeviceKind;
using sim::RomChipKind;

constexpr std::size_t kBlock = 4096;

std::vector<std::uint8_t> pattern(std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

class ProgramRomOnTheDevice : public VirtualDeviceFixture {
 protected:
  void attachWith(RomChipKind chip, DeviceKind kind = DeviceKind::kPciCard,
                  std::uint32_t firmware = 0x70000) {
    sim::VirtualDeviceOptions options;
    options.kind = kind;
    options.programRom = chip;
    options.usbFirmwareVersion = firmware;
    attach(options);
    // Old contents that every byte of a new block differs from somewhere.
    auto& rom = device().programRom().contents();
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  std::vector<std::uint8_t> chipBlock(int32_t romStart) {
    const auto& rom = device().programRom().contents();
    return {rom.begin() + romStart, rom.begin() + romStart + kBlock};
  }
  std::vector<std::uint8_t> readBlock(int32_t callerAddress) {
    std::vector<std::uint8_t> bytes(kBlock);
    EXPECT_EQ(KORAX_ReadROM(record(), callerAddress, kBlock, bytes.data()), KORAX_SUCCESS);
    return bytes;
  }
  std::uint64_t operations() { return device().trace().operations(); }
  int32_t signature() {
    int32_t value = -1;
    EXPECT_EQ(readLcaSignature(record(), &value), KORAX_SUCCESS);
    return value;
  }
};

struct BlockCase {
  const char* name;
  RomChipKind chip;
  int32_t caller;  // the first and the last valid block
  int32_t romStart;
};

class BlockWrite : public ProgramRomOnTheDevice, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockWrite, ProgramsTheBlockReadsItBackAndLeavesTheOthers) {
  const BlockCase& c = GetParam();
  attachWith(c.chip);
  open();
  const std::vector<std::uint8_t> before = device().programRom().contents();
  const auto data = pattern(0x21);
  ASSERT_EQ(KORAX_WriteROM(record(), c.caller, data.data()), KORAX_SUCCESS);
  EXPECT_EQ(chipBlock(c.romStart), data);
  EXPECT_EQ(readBlock(c.caller), data);
  auto expected = before;
  std::copy(data.begin(), data.end(), expected.begin() + c.romStart);
  EXPECT_TRUE(device().programRom().contents() == expected) << "another block changed";
  EXPECT_FALSE(device().programRom().identificationMode());
  EXPECT_EQ(signature(), 58) << "the programmer logic stays loaded";
}

INSTANTIATE_TEST_SUITE_P(
    FirstAndLast, BlockWrite,
    ::testing::Values(BlockCase{"PageFirst", RomChipKind::kPageWrite, -0x1000, 0},
                      BlockCase{"PageLast", RomChipKind::kPageWrite, 0x6000, 0x7000},
                      BlockCase{"SectorFirst", RomChipKind::kSectorErase, -0x1000, 0},
                      BlockCase{"SectorLast", RomChipKind::kSectorErase, 0x6000, 0x7000}),
    [](const auto& test) { return std::string(test.param.name); });

struct IdentifyCase {
  RomChipKind chip;
  int32_t value;
};

class Identify : public ProgramRomOnTheDevice,
                 public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(Identify, ReadsBothIdentificationBytesAndLeavesIdentificationMode) {
  attachWith(GetParam().chip);
  open();
  int32_t value = 0;
  EXPECT_EQ(identifyRom(record(), &value), KORAX_SUCCESS);
  EXPECT_EQ(value, GetParam().value);
  EXPECT_FALSE(device().programRom().identificationMode());
}

INSTANTIATE_TEST_SUITE_P(Chips, Identify,
                         ::testing::Values(IdentifyCase{RomChipKind::kPageWrite, 0xBF07},
                                           IdentifyCase{RomChipKind::kSectorErase, 0xBFB5}));

// A cell that no longer programs: the whole block is written, and the read-back finds the last
// byte wrong.
class WornLastCell : public ProgramRomOnTheDevice,
                     public ::testing::WithParamInterface<RomChipKind> {};

TEST_P(WornLastCell, Is19AfterTheWholeBlock) {
  attachWith(GetParam());
  device().programRom().setWornCell(0x7FFF);
  open();
  auto data = pattern(0x44);
  data.back() = static_cast<std::uint8_t>(~device().programRom().contents()[0x7FFF]);
  EXPECT_EQ(KORAX_WriteROM(record(), 0x6000, data.data()), KORAX_ERROR_ROM_WRITE);
  const auto written = chipBlock(0x7000);
  EXPECT_TRUE(std::equal(data.begin(), data.end() - 1, written.begin()));
}

INSTANTIATE_TEST_SUITE_P(Chips, WornLastCell,
                         ::testing::Values(RomChipKind::kPageWrite, RomChipKind::kSectorErase));

// The sector erase takes up to 25 ms. With reads as quick as a microsecond the 10 ms spin after
// it (20,833 reads) is over after 21 ms and the first bytes would reach a chip still erasing;
// the writer still waits the erase out.
TEST_F(ProgramRomOnTheDevice, TheSectorEraseIsWaitedOutWhenTheSpinIsQuick) {
  attachWith(RomChipKind::kSectorErase);
  auto timings = sim::RomChipTimings::typical();
  timings.sectorErase = 25000;
  device().programRom().setTimings(timings);
  config_.driverCallMicroseconds = 1;
  open();
  const auto data = pattern(0x09);
  EXPECT_EQ(KORAX_WriteROM(record(), 0x2000, data.data()), KORAX_SUCCESS);
  EXPECT_EQ(chipBlock(0x3000), data);
}

// The Dravik from firmware 0x50000: every register word is one request 234, every data-port read
// of the waits a request and a transfer of its own.
class DravikSectorWrite : public ProgramRomOnTheDevice,
                          public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DravikSectorWrite, ProgramsTheBlockOneRequestAWord) {
  attachWith(RomChipKind::kSectorErase, DeviceKind::kDravik, GetParam());
  open();
  const auto data = pattern(0x5C);
  device().trace().clear();
  const std::uint64_t start = clock_->nowMicroseconds();
  ASSERT_EQ(KORAX_WriteROM(record(), 0x6000, data.data()), KORAX_SUCCESS);
  EXPECT_EQ(chipBlock(0x7000), data);
  const std::uint64_t ops = operations();
  std::printf("[ figures  ] firmware %#x: %llu driver operations, %.1f s on the device's clock\n",
              GetParam(), static_cast<unsigned long long>(ops),
              static_cast<double>(clock_->nowMicroseconds() - start) / 1e6);
  RecordProperty("driver_operations", std::to_string(ops));
  EXPECT_EQ(readBlock(0x6000), data);
}

INSTANTIATE_TEST_SUITE_P(Firmware, DravikSectorWrite, ::testing::Values(0x50000u, 0x70000u));

// Over USB the page chip's byte-load window lapses before a byte arrives: the block is refused
// after the identification, before any programming command.
TEST_F(ProgramRomOnTheDevice, ThePageChipOnTheDravikIs32AndTheBlockKeepsItsContents) {
  attachWith(RomChipKind::kPageWrite, DeviceKind::kDravik, 0x50000);
  open();
  const auto before = device().programRom().contents();
  device().trace().clear();
  const auto data = pattern(0x11);
  EXPECT_EQ(KORAX_WriteROM(record(), 0, data.data()), KORAX_ERROR_ROM_NOT_SUPPORTED);
  EXPECT_TRUE(device().programRom().contents() == before);
  const std::string text = device().trace().text();
  EXPECT_EQ(text.find("value=37024 "), std::string::npos) << "no program command 0x90a0";
  EXPECT_NE(text.find("value=37008 "), std::string::npos) << "the identification 0x9090 ran";
}

}  // namespace
}  // namespace korax::testing
