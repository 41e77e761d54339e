// The ROM-programmer logic: the program ROM written with the command words of the ROM writer,
// for both chip kinds, and read back through the board's ROM byte read.
#include <gtest/gtest.h>

#include <vector>

#include "bringup/logic_images.h"
#include "sim/device_host.h"

namespace korax::sim::testing {
namespace {

// Runs each test once per chip kind on a virtual device whose interface holds romProgrammerImage.
// All ROM writes end in bus cycles of one command word and two data words; busWrite forms them,
// romCommand chains three into a protected command, and identify, writePages and eraseAndProgram
// build on both. The tests send 0x8003 before a group of bus writes and 0x8002 before reading
// back. The sleeps after erasing and programming are part of the sequence, since the next command
// follows directly.
class RomProgrammer : public VirtualDeviceTest, public ::testing::WithParamInterface<RomChipKind> {
 protected:
  void SetUp() override {
    VirtualDeviceOptions options;
    options.programRom = GetParam();
    create(options);
    configureInterface(device().board(), romProgrammerImage, *clock_);
    host_ = std::make_unique<PciHost>(open("\\\\.\\KORAX"));
  }
  void busWrite(std::uint16_t address, std::uint8_t byte) {
    host_->command(static_cast<std::uint16_t>(0x9000 | byte));
    // The address goes out twice, with bit 15 clear and then set, so only 15 address bits are
    // carried. busWrite(0x5555, 0xAA) sends command 0x90AA, then data 0x5555 and 0xD555.
    host_->data(address & 0x7FFF);
    host_->data(address | 0x8000);
  }
  void romCommand(std::uint8_t command) {
    busWrite(0x5555, 0xAA);
    busWrite(0x2AAA, 0x55);
    busWrite(0x5555, command);
  }
  std::uint16_t identify() {
    host_->command(0x8003);
    romCommand(0x90);
    host_->command(0x8002);
    host_->data(0);
    const auto high = host_->readData() & 0xFF;
    host_->data(1);
    const auto low = host_->readData() & 0xFF;
    host_->command(0x8003);
    romCommand(0xF0);
    host_->command(0x8002);
    return static_cast<std::uint16_t>(high << 8 | low);
  }
  void writePages(std::uint16_t start, const std::vector<std::uint8_t>& data) {
    // One 0xA0 sequence covers 128 bytes, so the data size must be a multiple of 128; 4096 bytes
    // make 32 pages.
    for (std::size_t page = 0; page < data.size(); page += 128) {
      romCommand(0xA0);
      for (std::size_t i = 0; i < 128; ++i)
        busWrite(static_cast<std::uint16_t>(start + page + i), data[page + i]);
      sleep(10000);
    }
  }
  void eraseAndProgram(std::uint16_t start, const std::vector<std::uint8_t>& data) {
    romCommand(0x80);
    busWrite(0x5555, 0xAA);
    busWrite(0x2AAA, 0x55);
    // The same three words as busWrite(start, 0x30) for a start below 0x8000: 0x1000 gives 0x9030,
    // 0x1000, 0x9000.
    host_->command(0x9030);
    host_->data(start);
    host_->data(start | 0x8000);
    sleep(30000);
    // Unlike a page write, each byte needs its own 0xA0 sequence, four bus writes in all.
    for (std::size_t i = 0; i < data.size(); ++i) {
      romCommand(0xA0);
      busWrite(static_cast<std::uint16_t>(start + i), data[i]);
      sleep(25);
    }
  }
  PciHost& host() { return *host_; }

 private:
  std::unique_ptr<PciHost> host_;
};

TEST_P(RomProgrammer, IdentifiesAndProgramsABlockByItsAlgorithm) {
  const bool sector = GetParam() == RomChipKind::kSectorErase;
  EXPECT_EQ(identify(), sector ? 0xBFB5 : 0xBF07);
  device().programRom().contents()[0x1005] = 0x00;  // an old byte the new block must replace
  std::vector<std::uint8_t> block(4096);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13 + 1);
  host().command(0x8003);
  if (sector)
    eraseAndProgram(0x1000, block);
  else
    writePages(0x1000, block);
  host().command(0x8002);
  sleep(10);
  // A step of 97 samples 43 offsets and ends at 4074, so the last byte is checked separately.
  for (std::uint16_t i = 0; i < 4096; i += 97) ASSERT_EQ(host().romByte(0x1000 + i), block[i]) << i;
  EXPECT_EQ(host().romByte(0x1FFF), block[4095]);
  EXPECT_EQ(host().romByte(3), 0x01);  // the block before is untouched
}

TEST_P(RomProgrammer, IgnoresBusWritesWithoutTheProtectionSequence) {
  host().command(0x8003);
  busWrite(0x0010, 0x12);
  // Twice the wait writePages gives a page, so a write wrongly begun would have time to show.
  sleep(20000);
  host().command(0x8002);
  EXPECT_EQ(host().romByte(0x0010), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(ChipKinds, RomProgrammer,
                         ::testing::Values(RomChipKind::kPageWrite, RomChipKind::kSectorErase));

}  // namespace
}  // namespace korax::sim::testing
