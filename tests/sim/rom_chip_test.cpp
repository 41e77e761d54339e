/*
 * Drives a simulated ROM chip of two kinds with single write and read cycles and checks its
 * command decoding, busy status and stored bytes. The fixture's helpers build command sequences
 * out of plain writes, while contents() sets or inspects the bytes without any cycle. Programming
 * and erasing take virtual time: a test starts an operation, advances the shared clock by
 * microseconds and then looks at the result. While an operation runs, reads return status bits
 * instead of data, with bit 6 toggling from read to read, which is how the polling helper finds
 * the end.
 */
#include "sim/rom_chip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace korax::sim {
namespace {

constexpr std::size_t kRomBytes = 32768;

class RomChipTest : public ::testing::Test {
 protected:
  // Each call replaces the chip, so a reference from an earlier call is no longer valid. The clock
  // is kept and does not restart.
  RomChip& make(RomChipKind kind) {
    chip_ = std::make_unique<RomChip>(kind, kRomBytes, clock_);
    return *chip_;
  }
  // The three-cycle JEDEC prefix with its command byte.
  void command(std::uint8_t code) {
    chip_->write(0x5555, 0xAA);
    chip_->write(0x2AAA, 0x55);
    chip_->write(0x5555, code);
  }
  // The last cycle says what is wanted: 0x30 at an address inside a sector for that sector, 0x10
  // at 0x5555 for the whole chip, and 0x60 at 0x5555 for identification.
  void eraseCommand(std::uint32_t address, std::uint8_t code) {
    command(0x80);
    chip_->write(0x5555, 0xAA);
    chip_->write(0x2AAA, 0x55);
    chip_->write(address, code);
  }
  void programByte(std::uint32_t address, std::uint8_t value) {
    command(0xA0);
    chip_->write(address, value);
  }
  // Reads while busy and checks the toggle bit changes on every read; returns the reads taken.
  int pollUntilReady(std::uint32_t address, std::uint64_t stepMicroseconds) {
    int reads = 0;
    std::uint8_t previous = chip_->read(address);
    for (;;) {
      clock_->advance(stepMicroseconds);
      const std::uint8_t current = chip_->read(address);
      ++reads;
      // If the first data byte differs from the last status byte in bit 6, one further read is
      // taken, so the count can be one higher. The loop has no limit and suits only a chip that
      // becomes ready.
      if (((previous ^ current) & 0x40) == 0) return reads;
      previous = current;
    }
  }
  std::uint16_t identification() {
    command(0x90);
    const std::uint16_t id = static_cast<std::uint16_t>(chip_->read(0) << 8 | chip_->read(1));
    // The full three-cycle exit works for both kinds; a lone 0xF0 would leave the page-write kind
    // in identification mode.
    command(0xF0);
    return id;
  }

  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  std::unique_ptr<RomChip> chip_;
};

TEST_F(RomChipTest, IdentifiesEachKindAndLeavesIdentificationMode) {
  for (auto [kind, id] :
       {std::pair{RomChipKind::kPageWrite, 0xBF07}, std::pair{RomChipKind::kSectorErase, 0xBFB5}}) {
    RomChip& chip = make(kind);
    chip.contents()[0] = 0x12;
    chip.contents()[1] = 0x34;
    EXPECT_EQ(identification(), id);
    EXPECT_EQ(chip.read(0), 0x12);
    EXPECT_EQ(chip.read(1), 0x34);
  }
}

// Setting bit 15 turns 0x5555 into 0xD555 and 0x2AAA into 0xAAAA. With that bit dropped they are
// the command addresses again, so the sequence must be accepted.
TEST_F(RomChipTest, CommandCyclesDecodeOnlyAddressBits14To0) {
  RomChip& chip = make(RomChipKind::kSectorErase);
  // The device's ROM writer drives bit 15 as its write strobe; the chip never sees it as address.
  chip.write(0xD555, 0xAA);
  chip.write(0xAAAA, 0x55);
  chip.write(0xD555, 0x90);
  EXPECT_EQ(chip.read(1), 0xB5);
}

TEST_F(RomChipTest, AlternativeIdentificationEntryAndSingleCycleExit) {
  make(RomChipKind::kPageWrite);
  eraseCommand(0x5555, 0x60);
  EXPECT_EQ(chip_->read(1), 0x07);
  chip_->write(0, 0xF0);  // one cycle does not leave identification on this kind
  EXPECT_TRUE(chip_->identificationMode());

  make(RomChipKind::kSectorErase);
  command(0x90);
  chip_->write(0x1234, 0xF0);
  EXPECT_FALSE(chip_->identificationMode());
}

TEST_F(RomChipTest, ByteProgramTogglesWhileBusyAndOnlyClearsBits) {
  RomChip& chip = make(RomChipKind::kSectorErase);
  // Programming can turn ones into zeros but not back: 0xF3 & 0x3C is 0x30, and the later 0xFF
  // leaves 0x30 as it is.
  chip.contents()[0x1234] = 0xF3;
  programByte(0x1234, 0x3C);
  ASSERT_TRUE(chip.busy());
  const std::uint8_t first = chip.read(0x1234);
  const std::uint8_t second = chip.read(0x1234);
  EXPECT_EQ((first ^ second) & 0x40, 0x40);
  EXPECT_EQ(first & 0x80, 0x80) << "bit 7 is the complement of the byte's bit 7";
  EXPECT_GT(pollUntilReady(0x1234, 1), 10);
  EXPECT_FALSE(chip.busy());
  EXPECT_EQ(chip.read(0x1234), 0x30);
  programByte(0x1234, 0xFF);
  clock_->advance(20);
  EXPECT_EQ(chip.read(0x1234), 0x30);
}

TEST_F(RomChipTest, SectorEraseClearsOnlyTheAddressedSector) {
  RomChip& chip = make(RomChipKind::kSectorErase);
  auto& rom = chip.contents();
  std::fill(rom.begin(), rom.end(), 0x00);
  // An address anywhere in the sector selects it: 0x1ABC with its low 12 bits cleared is 0x1000,
  // the start of a 4096-byte sector. The two clock steps below put the end of the erase between
  // 17000 and 19000 microseconds.
  eraseCommand(0x1ABC, 0x30);
  EXPECT_EQ(chip.read(0x1000) & 0x80, 0) << "bit 7 reads 0 while erasing";
  clock_->advance(17000);
  EXPECT_TRUE(chip.busy());
  clock_->advance(2000);
  EXPECT_FALSE(chip.busy());
  for (std::size_t i = 0; i < kRomBytes; ++i) {
    const bool inSector = i >= 0x1000 && i < 0x2000;
    ASSERT_EQ(chip.read(static_cast<std::uint32_t>(i)), inSector ? 0xFF : 0x00) << i;
  }
}

TEST_F(RomChipTest, ChipEraseClearsEverything) {
  RomChip& chip = make(RomChipKind::kSectorErase);
  auto& rom = chip.contents();
  std::fill(rom.begin(), rom.end(), 0x5A);
  eraseCommand(0x5555, 0x10);
  EXPECT_GT(pollUntilReady(0, 1000), 60);
  EXPECT_EQ(chip.contents(), std::vector<std::uint8_t>(kRomBytes, 0xFF));
}

TEST_F(RomChipTest, WritesDuringAnOperationAreIgnored) {
  RomChip& chip = make(RomChipKind::kSectorErase);
  eraseCommand(0x0000, 0x30);
  clock_->advance(10000);
  // The sector erase is still running at this point. If the chip took this command or kept it for
  // later, the byte would end as 0x00 instead of the erased 0xFF.
  programByte(0x0010, 0x00);
  clock_->advance(10000);
  EXPECT_FALSE(chip.busy());
  EXPECT_EQ(chip.read(0x0010), 0xFF);
}

TEST_F(RomChipTest, WritesOutsideAValidSequenceDoNothing) {
  using Cycle = std::pair<std::uint32_t, std::uint8_t>;
  struct Case {
    const char* what;
    std::vector<Cycle> cycles;
  };
  const std::vector<Case> cases = {
      {"plain data write", {{0x0100, 0x00}}},
      {"program without prefix", {{0x5555, 0xA0}, {0x0100, 0x00}}},
      {"prefix in the wrong order",
       {{0x2AAA, 0x55}, {0x5555, 0xAA}, {0x5555, 0xA0}, {0x0100, 0x00}}},
      {"prefix at a wrong address",
       {{0x5554, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x0100, 0x00}}},
      {"prefix broken by a data write",
       {{0x5555, 0xAA}, {0x0100, 0x00}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x0100, 0x00}}},
      {"command byte at a wrong address",
       {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x0100, 0xA0}, {0x0100, 0x00}}},
      {"erase without its second prefix",
       {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x0100, 0x30}}},
      {"unknown command", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x42}, {0x0100, 0x00}}},
  };
  for (RomChipKind kind : {RomChipKind::kPageWrite, RomChipKind::kSectorErase}) {
    for (const Case& c : cases) {
      RomChip& chip = make(kind);
      // The fill 0x77 is neither 0x00 nor 0xFF, so an accepted program or erase would show. A new
      // chip for each case keeps a half-finished sequence from running into the next, and the long
      // wait lets a wrongly opened page load time out and write.
      std::fill(chip.contents().begin(), chip.contents().end(), 0x77);
      for (const auto& [address, value] : c.cycles) chip.write(address, value);
      clock_->advance(100000);
      EXPECT_FALSE(chip.busy()) << c.what;
      EXPECT_EQ(chip.contents(), std::vector<std::uint8_t>(kRomBytes, 0x77)) << c.what;
    }
  }
}

TEST_F(RomChipTest, PageWriteStartsAfterTheLastOfA128BytePage) {
  RomChip& chip = make(RomChipKind::kPageWrite);
  std::fill(chip.contents().begin(), chip.contents().end(), 0x00);
  command(0xA0);
  for (std::uint32_t i = 0; i < 128; ++i) {
    chip.write(0x0280 + i, static_cast<std::uint8_t>(i));
    // The short pause keeps the page load open; the write then starts because the page is full,
    // not because the time ran out.
    clock_->advance(5);
  }
  ASSERT_TRUE(chip.busy());
  EXPECT_EQ(chip.read(0x0280) & 0x80, 0x80) << "complement of the last byte loaded (0x7F)";
  const int reads = pollUntilReady(0x0280, 100);
  EXPECT_GE(reads, 45);
  EXPECT_LE(reads, 100);
  for (std::uint32_t i = 0; i < 128; ++i) EXPECT_EQ(chip.read(0x0280 + i), i);
  EXPECT_EQ(chip.read(0x027F), 0x00);
  EXPECT_EQ(chip.read(0x0300), 0x00);
}

TEST_F(RomChipTest, PageWriteOfAPartPageStartsAtTheByteLoadTimeOutAndRewritesThePage) {
  RomChip& chip = make(RomChipKind::kPageWrite);
  std::fill(chip.contents().begin(), chip.contents().end(), 0x00);
  command(0xA0);
  chip.write(0x0105, 0xA5);
  clock_->advance(100);
  chip.write(0x0107, 0x5A);
  EXPECT_FALSE(chip.busy()) << "still loading";
  // Observed long after: the write started at the time-out after the last byte and is done.
  clock_->advance(6000);
  EXPECT_FALSE(chip.busy());
  for (std::uint32_t i = 0x0100; i < 0x0180; ++i) {
    // The page from 0x0100 to 0x017F is rewritten as a unit: bytes that were not loaded become
    // 0xFF, though they held 0x00 before.
    const std::uint8_t expected = i == 0x0105 ? 0xA5 : i == 0x0107 ? 0x5A : 0xFF;
    ASSERT_EQ(chip.read(i), expected) << i;
  }
  EXPECT_EQ(chip.read(0x0180), 0x00);
  EXPECT_EQ(chip.read(0x00FF), 0x00);
}

TEST_F(RomChipTest, PageWriteChipHasNoEraseCommands) {
  RomChip& chip = make(RomChipKind::kPageWrite);
  std::fill(chip.contents().begin(), chip.contents().end(), 0x00);
  // The kind ignores both erase codes, although it does accept the same six-cycle form with 0x60
  // for identification.
  eraseCommand(0x1000, 0x30);
  eraseCommand(0x5555, 0x10);
  EXPECT_FALSE(chip.busy());
  EXPECT_EQ(chip.contents(), std::vector<std::uint8_t>(kRomBytes, 0x00));
}

TEST_F(RomChipTest, AStuckChipTogglesForeverAndIgnoresWrites) {
  RomChip& chip = make(RomChipKind::kSectorErase);
  chip.setStuckBusy(true);
  programByte(0x0000, 0x00);
  std::uint8_t previous = chip.read(0);
  for (int i = 0; i < 1000; ++i) {
    clock_->advance(1000);
    const std::uint8_t current = chip.read(0);
    ASSERT_EQ((previous ^ current) & 0x40, 0x40);
    previous = current;
  }
  chip.setStuckBusy(false);
  EXPECT_FALSE(chip.busy());
  // The byte still reads 0xFF, so the program command was dropped while the chip was stuck and not
  // merely delayed.
  EXPECT_EQ(chip.read(0), 0xFF);
}

}  // namespace
}  // namespace korax::sim
