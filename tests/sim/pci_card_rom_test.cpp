/*
 * Runs the modelled program ROM through its register interface on a virtual clock, once for each
 * of two chip kinds. The host helper builds bus cycles from register accesses, commands from three
 * write cycles, and a sector write from commands and polls. Its register accesses also advance the
 * clock shared with the card, so polling itself makes time pass. The tests then read the contents
 * back through the same registers.
 */
#include "sim/pci_card_rom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"

namespace korax::sim {
namespace {

// Drives the card's ROM registers the way the host's ROM functions do, each register access
// taking a couple of microseconds of bus time.
class CardHost {
 public:
  CardHost(PciCardRom& card, platform::VirtualClock& clock) : card_(card), clock_(clock) {}

  std::uint8_t readCycle(std::uint16_t address) {
    // The address goes to offset 8 first, because the access at offset 10 carries only data.
    put(8, address);
    clock_.advance(2);
    return static_cast<std::uint8_t>(card_.readRegister(10));
  }
  void writeCycle(std::uint16_t address, std::uint8_t byte) {
    put(8, address);
    // Bit 15 makes the data word a write cycle: byte 0xAA goes out as 0x80AA.
    put(10, static_cast<std::uint16_t>(0x8000 | byte));
  }
  void command(std::uint8_t code) {
    writeCycle(0x5555, 0xAA);
    writeCycle(0x2AAA, 0x55);
    writeCycle(0x5555, code);
  }
  std::uint16_t identify() {
    command(0x90);
    // Each read sets its own address, so the order in which the two operands are evaluated doesn't
    // matter. Bytes 0xBF and 0x07 give 0xBF07.
    const std::uint16_t id = static_cast<std::uint16_t>(readCycle(0) << 8 | readCycle(1));
    // Returns the chip to read mode; otherwise later reads would give identification bytes instead
    // of contents.
    command(0xF0);
    return id;
  }
  // Toggle-bit poll: ready when two successive reads agree in bit 6; false after 100 ms.
  bool waitReady(std::uint16_t address) {
    const std::uint64_t start = clock_.nowMicroseconds();
    for (;;) {
      // A busy chip flips bit 6 on successive reads. One read takes 4 us here, so a pass takes 8
      // us and a stuck chip gives up at 100008 us.
      const std::uint8_t first = readCycle(address) & 0x40;
      if (first == (readCycle(address) & 0x40)) return true;
      if (clock_.nowMicroseconds() - start > 100000) return false;
    }
  }
  // `data` must hold at least 4096 bytes, since both branches index that many without checking.
  bool writeSector(std::uint16_t start, const std::vector<std::uint8_t>& data) {
    if (identify() == 0xBFB5) {
      command(0x80);
      writeCycle(0x5555, 0xAA);
      writeCycle(0x2AAA, 0x55);
      // The last erase cycle carries the sector's address instead of 0x5555, which selects what is
      // erased.
      writeCycle(start, 0x30);
      if (!waitReady(start)) return false;
      for (std::uint16_t i = 0; i < 4096; ++i) {
        command(0xA0);
        writeCycle(static_cast<std::uint16_t>(start + i), data[i]);
        if (!waitReady(static_cast<std::uint16_t>(start + i))) return false;
      }
      return true;
    }
    for (std::uint16_t page = 0; page < 32; ++page) {
      // One command opens a whole 128-byte page, so the poll comes after the page, not after each
      // byte; 32 pages make 4096 bytes.
      command(0xA0);
      for (std::uint16_t i = 0; i < 128; ++i) {
        const std::uint16_t offset = static_cast<std::uint16_t>(page * 128 + i);
        writeCycle(static_cast<std::uint16_t>(start + offset), data[offset]);
      }
      if (!waitReady(start)) return false;
    }
    return true;
  }

 private:
  void put(int offset, std::uint16_t word) {
    card_.writeRegister(offset, word);
    clock_.advance(2);
  }

  PciCardRom& card_;
  platform::VirtualClock& clock_;
};

class PciCardRomTest : public ::testing::TestWithParam<RomChipKind> {
 protected:
  // Declared before the card and the host, which are initialized from it in declaration order.
  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  PciCardRom card_{GetParam(), 0x00C0FFEE, clock_};
  CardHost host_{card_, *clock_};
};

TEST_P(PciCardRomTest, HoldsTheSerialNumberLittleEndianInBytes0To3) {
  EXPECT_EQ(host_.readCycle(0), 0xEE);
  EXPECT_EQ(host_.readCycle(1), 0xFF);
  EXPECT_EQ(host_.readCycle(2), 0xC0);
  EXPECT_EQ(host_.readCycle(3), 0x00);
  EXPECT_EQ(host_.readCycle(4), 0xFF) << "the rest of the ROM is erased";
}

TEST_P(PciCardRomTest, IdentifiesThroughItsRegisters) {
  EXPECT_EQ(host_.identify(), GetParam() == RomChipKind::kPageWrite ? 0xBF07 : 0xBFB5);
  EXPECT_EQ(host_.readCycle(0), 0xEE) << "back in read mode";
}

TEST_P(PciCardRomTest, ADataWordWithoutBit15IsNoWriteCycle) {
  // The same addresses and bytes as command(0x90), but with bit 15 clear. Had they counted,
  // address 0 would read 0xBF instead of the serial number's 0xEE.
  card_.writeRegister(8, 0x5555);
  card_.writeRegister(10, 0x00AA);
  card_.writeRegister(8, 0x2AAA);
  card_.writeRegister(10, 0x0055);
  card_.writeRegister(8, 0x5555);
  card_.writeRegister(10, 0x0090);
  EXPECT_EQ(host_.readCycle(0), 0xEE);
}

TEST_P(PciCardRomTest, ProgramsASectorWithToggleBitPolling) {
  std::vector<std::uint8_t> data(4096);
  // Neighbouring bytes differ, and so do equal offsets in adjacent pages: byte 0 is 3, byte 128 is
  // 131.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  card_.chip().contents()[0x3000] = 0x00;  // programmed bits that the new sector sets again
  ASSERT_TRUE(host_.writeSector(0x3000, data));
  for (std::uint16_t i = 0; i < 4096; ++i) ASSERT_EQ(host_.readCycle(0x3000 + i), data[i]) << i;
  // The byte just below the sector and the serial number must survive the erase.
  EXPECT_EQ(host_.readCycle(0x2FFF), 0xFF);
  EXPECT_EQ(host_.readCycle(0), 0xEE);
}

TEST_P(PciCardRomTest, AStuckChipMakesThePollTimeOut) {
  card_.chip().setStuckBusy(true);
  const std::uint64_t start = clock_->nowMicroseconds();
  EXPECT_FALSE(host_.waitReady(0));
  EXPECT_GT(clock_->nowMicroseconds() - start, 100000u);
}

INSTANTIATE_TEST_SUITE_P(PciCardRom, PciCardRomTest,
                         ::testing::Values(RomChipKind::kPageWrite, RomChipKind::kSectorErase),
                         [](const auto& test) {
                           return test.param == RomChipKind::kPageWrite ? "PageWrite"
                                                                        : "SectorErase";
                         });

}  // namespace
}  // namespace korax::sim
