// The PCI card ROM end to end on the virtual card, with both chip kinds on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "korax.h"
#include "rom/pci_rom.h"
#include "sim/virtual_device.h"
#include "support/virtual_device_fixture.h"

namespace korax::testing {
namespace {

using sim::RomChipKind;

// Fixture for calls through the public API against a virtual card. Both open helpers clear the
// trace once the device is open, so traffic() counts only what the test itself causes.
class PciRomDevice : public VirtualDeviceFixture {
 protected:
  void openCard(RomChipKind chip, std::uint32_t serial = 10000) {
    sim::VirtualDeviceOptions options;
    options.pciRom = chip;
    options.serialNumber = serial;
    attach(options);
    open();
    device().trace().clear();
  }
  void openDravik() {
    sim::VirtualDeviceOptions options;
    options.kind = sim::DeviceKind::kDravik;
    options.serialNumber = 424242;
    attach(options);
    open();
    device().trace().clear();
  }
  // A reference straight into the chip's contents: tests set up and inspect the ROM through it
  // without a driver operation, so it adds nothing to traffic().
  std::vector<std::uint8_t>& rom() { return device().pciRom()->chip().contents(); }
  std::uint64_t traffic() { return device().trace().operations(); }

  // The i >> 8 term keeps the bytes from repeating every 256: with seed 0, offset 0 holds 0 and
  // offset 256 holds 1. A block written to the wrong 256-byte page therefore shows up in a
  // comparison.
  static std::vector<std::uint8_t> pattern(std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(kPciRomSectorBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 8));
    return bytes;
  }
};

struct SectorCase {
  RomChipKind chip;
  int32_t sector;
};

class SectorTest : public PciRomDevice, public ::testing::WithParamInterface<SectorCase> {};

// Programmed over old contents, read back, and the rest of the ROM untouched.
TEST_P(SectorTest, ProgramsTheSectorAndReadsItBack) {
  const auto [chip, sector] = GetParam();
  openCard(chip);
  // Old contents with both set and clear bits, so leftovers of either kind would spoil the
  // comparison. The snapshot is taken after this fill and serves as the reference for the whole
  // ROM.
  std::fill(rom().begin() + sector, rom().begin() + sector + kPciRomSectorBytes, 0x5A);
  const std::vector<std::uint8_t> before = rom();
  // The seed differs by sector: 0 for address 0, 7 for 0x7000.
  const std::vector<std::uint8_t> data = pattern(static_cast<std::uint8_t>(sector >> 12));
  ASSERT_EQ(KORAX_WritePCIROMSector(record(), sector, data.data()), KORAX_SUCCESS);

  std::vector<std::uint8_t> back(kPciRomSectorBytes);
  ASSERT_EQ(KORAX_ReadPCIROMSector(record(), sector, back.data()), KORAX_SUCCESS);
  EXPECT_EQ(back, data);
  // Comparing the whole ROM, not just the sector, also catches writes that spill into other
  // sectors.
  std::vector<std::uint8_t> expected = before;
  std::copy(data.begin(), data.end(), expected.begin() + sector);
  EXPECT_EQ(rom(), expected);
  // A write must not leave the chip in identification mode, whatever it did to recognise it.
  EXPECT_FALSE(device().pciRom()->chip().identificationMode());
}

INSTANTIATE_TEST_SUITE_P(FirstAndLast, SectorTest,
                         ::testing::Values(SectorCase{RomChipKind::kSectorErase, 0},
                                           SectorCase{RomChipKind::kSectorErase, 0x7000},
                                           SectorCase{RomChipKind::kPageWrite, 0},
                                           SectorCase{RomChipKind::kPageWrite, 0x7000}));

class InvalidAddressTest : public PciRomDevice, public ::testing::WithParamInterface<int32_t> {};

TEST_P(InvalidAddressTest, IsRefusedWithoutDeviceTraffic) {
  openCard(RomChipKind::kSectorErase);
  std::vector<std::uint8_t> data(kPciRomSectorBytes);
  EXPECT_EQ(KORAX_WritePCIROMSector(record(), GetParam(), data.data()), KORAX_ERROR_ROM_ADDRESS);
  EXPECT_EQ(traffic(), 0u);
}

// Covers both ways to be invalid: out of range and not on a sector boundary. 0x8000 and INT32_MIN
// have their low 15 bits clear, so masking the address instead of checking its range would wrongly
// turn them into sector 0.
INSTANTIATE_TEST_SUITE_P(Sectors, InvalidAddressTest,
                         ::testing::Values(0x8000, -0x1000, 0x0800, 0x7FFF, INT32_MIN, 1));

// Any start address reads: the card takes 16-bit addresses that run on from it, and the ROM
// decodes 15 of their bits.
class ReadStartTest : public PciRomDevice, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ReadStartTest, ReadsFromAnyStartAddress) {
  openCard(RomChipKind::kSectorErase);
  // The shift binds tighter than the XOR, so each byte mixes both halves of its address: 0x0123
  // holds 0x23 ^ 0x01 = 0x22.
  for (std::size_t i = 0; i < rom().size(); ++i) rom()[i] = static_cast<std::uint8_t>(i ^ i >> 8);
  std::vector<std::uint8_t> buffer(kPciRomSectorBytes, 0xEE);
  ASSERT_EQ(KORAX_ReadPCIROMSector(record(), GetParam(), buffer.data()), KORAX_SUCCESS);
  // The sum is unsigned so that starts near INT32_MAX wrap without signed overflow. For start -1,
  // byte 0 comes from 0x7FFF and byte 1 from address 0.
  for (std::uint32_t i = 0; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], rom()[(static_cast<std::uint32_t>(GetParam()) + i) & 0x7FFF]) << i;
}

INSTANTIATE_TEST_SUITE_P(Starts, ReadStartTest,
                         ::testing::Values(0, 0x0123, 0x7000, 0x7800, 0x7FFF, 0x8000, -1, INT32_MAX,
                                           INT32_MIN));

TEST_F(PciRomDevice, NullBuffersAreRefusedWithoutTraffic) {
  openCard(RomChipKind::kSectorErase);
  EXPECT_EQ(KORAX_ReadPCIROMSector(record(), 0, nullptr), KORAX_ERROR_READ_LENGTH);
  EXPECT_EQ(KORAX_WritePCIROMSector(record(), 0, nullptr), KORAX_ERROR_WRITE_LENGTH);
  EXPECT_EQ(traffic(), 0u);
}

TEST_F(PciRomDevice, ARomThatKeepsTogglingEndsTheWriteWith33AfterALittleOver100Ms) {
  openCard(RomChipKind::kSectorErase);
  device().pciRom()->chip().setStuckBusy(true);
  const std::vector<std::uint8_t> data = pattern(1);
  // Time is read from the fixture's clock, in microseconds. The upper bound leaves no room for a
  // second 100 ms wait, so the first timeout has to end the whole write.
  const std::uint64_t start = clock_->nowMicroseconds();
  EXPECT_EQ(KORAX_WritePCIROMSector(record(), 0x1000, data.data()), KORAX_ERROR_ROM_COMMUNICATION);
  const std::uint64_t elapsed = clock_->nowMicroseconds() - start;
  EXPECT_GT(elapsed, 100'000u);
  EXPECT_LT(elapsed, 110'000u);
}

TEST_F(PciRomDevice, ThePageAlgorithmServesAnUnknownChip) {
  openCard(RomChipKind::kPageWrite);
  const std::vector<std::uint8_t> data = pattern(9);
  ASSERT_EQ(KORAX_WritePCIROMSector(record(), 0x2000, data.data()), KORAX_SUCCESS);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), rom().begin() + 0x2000));
}

TEST_F(PciRomDevice, TheSerialNumberExampleReadsAs10000) {
  // The configured serial number is deliberately different, so 10000 can only come from the four
  // ROM bytes below: 0x10, 0x27, 0, 0 is 0x2710 in little-endian order. They change after the
  // open, so the call has to see the current contents.
  openCard(RomChipKind::kSectorErase, 0xFFFFFFFF);
  rom()[0] = 0x10;
  rom()[1] = 0x27;
  rom()[2] = 0x00;
  rom()[3] = 0x00;
  uint32_t serial = 0;
  EXPECT_EQ(KORAX_GetPCISerialNumber(record(), &serial), KORAX_SUCCESS);
  EXPECT_EQ(serial, 10000u);
}

TEST_F(PciRomDevice, TheDravikRefusesTheRomButGivesItsSerialNumber) {
  openDravik();
  std::vector<std::uint8_t> buffer(kPciRomSectorBytes);
  EXPECT_EQ(KORAX_ReadPCIROMSector(record(), 0, buffer.data()), KORAX_ERROR_ROM_NOT_SUPPORTED);
  EXPECT_EQ(KORAX_WritePCIROMSector(record(), 0, buffer.data()), KORAX_ERROR_ROM_NOT_SUPPORTED);
  // Checked before the serial number call, which does reach the device and leaves the single trace
  // line examined below.
  EXPECT_EQ(traffic(), 0u);
  uint32_t serial = 0;
  EXPECT_EQ(KORAX_GetPCISerialNumber(record(), &serial), KORAX_SUCCESS);
  EXPECT_EQ(serial, 424242u);
  ASSERT_EQ(device().trace().lines().size(), 1u);
  EXPECT_NE(device().trace().lines()[0].find("197"), std::string::npos);
}

}  // namespace
}  // namespace korax::testing
