// The program ROM's words on the wire: block addresses, the bus write cycle, the command sequences,
// and how reading and programming stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bringup/wire_fixture.h"
#include "korax.h"
#include "rom/program_rom_bus.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;

// Checks program ROM access from the caller's address down to the words on the bus. An address is
// first turned into the start of a ROM block or refused; after that, bytes and commands go out as
// bus cycles, a data word on port 0 followed by address words on port 4. The PCI tests compare
// trace lines, while the Dravik tests mainly count requests to show how far a call got. The
// block-write tests fix what reads return, which decides both the chip algorithm and the outcome
// of the read-back.
struct AddressCase {
  int32_t caller;
  std::optional<int32_t> rom;
};

class RomAddressTest : public ::testing::TestWithParam<AddressCase> {};

// The ROM address is the caller's address plus 0x1000. Callers may pass multiples of 0x1000 from
// -0x1000 to 0x6000, which name ROM blocks 0 to 0x7000.
TEST_P(RomAddressTest, NamesTheStartOfOneOfTheEightBlocks) {
  EXPECT_EQ(romAddress(GetParam().caller), GetParam().rom);
}

// 0x7000 would land at 0x8000, past the last block, and -0x2000 below the first. 0x7FFFF000 is a
// multiple of 0x1000, but adding 0x1000 exceeds int32_t, so the range has to be settled without
// relying on that sum.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RomAddressTest,
    ::testing::Values(AddressCase{-0x1000, 0}, AddressCase{0, 0x1000}, AddressCase{0x6000, 0x7000},
                      AddressCase{0x7000, std::nullopt}, AddressCase{0x64, std::nullopt},
                      AddressCase{-0x1001, std::nullopt}, AddressCase{-0x2000, std::nullopt},
                      AddressCase{std::numeric_limits<int32_t>::max(), std::nullopt},
                      AddressCase{std::numeric_limits<int32_t>::min(), std::nullopt},
                      AddressCase{0x7FFFF000, std::nullopt}));

class InvalidRomAddress : public WireFixture, public ::testing::WithParamInterface<int32_t> {};

// Reading and writing must both refuse before the first driver operation, and the 0x5A fill shows
// that a refused read leaves the caller's buffer alone.
TEST_P(InvalidRomAddress, Is18BeforeAnyDeviceTraffic) {
  openPci();
  watch();
  std::vector<std::uint8_t> block(4096, 0x5A);
  EXPECT_EQ(KORAX_ReadROM(record(), GetParam(), 4096, block.data()), KORAX_ERROR_ROM_ADDRESS);
  EXPECT_EQ(KORAX_WriteROM(record(), GetParam(), block.data()), KORAX_ERROR_ROM_ADDRESS);
  EXPECT_EQ(operationsTraced(), 0u);
  EXPECT_EQ(block, std::vector<std::uint8_t>(4096, 0x5A));
}

// 0xFFF lies within the range but one byte below a block start, so a range check without an
// alignment check would let it through.
INSTANTIATE_TEST_SUITE_P(Addresses, InvalidRomAddress,
                         ::testing::Values(0x7000, 0x64, -0x2000, 0xFFF, 0x7FFFF000,
                                           std::numeric_limits<int32_t>::min()));

struct CountCase {
  int32_t count;
  std::uint64_t bytes;
};

class ReadRomCount : public WireFixture, public ::testing::WithParamInterface<CountCase> {};

// On the Dravik each byte is one request 221 whose value is the ROM address.
TEST_P(ReadRomCount, ReadsAtMostOneBlock) {
  openDravik(8, 0x60000);
  watch();
  answerRequest(221, {0x42});
  // The buffer is longer than a block, so bytes stored past 4096 would raise the count of 0x42
  // below.
  std::vector<std::uint8_t> buffer(5000, 0);
  EXPECT_EQ(KORAX_ReadROM(record(), 0x6000, GetParam().count, buffer.data()), KORAX_SUCCESS);
  EXPECT_EQ(operationsTraced(), GetParam().bytes);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x42), static_cast<long>(GetParam().bytes));
  // Only a full block reaches both ends: caller 0x6000 is ROM 0x7000, or 28672, and its last byte
  // is 0x7FFF, or 32767.
  if (GetParam().bytes != 4096) return;
  EXPECT_EQ(trace().front(), "vendor in 221 value=28672 index=0 length=1");
  EXPECT_EQ(trace().back(), "vendor in 221 value=32767 index=0 length=1");
}

// A count above 4096 is cut to one block; zero and negative counts succeed without any request.
INSTANTIATE_TEST_SUITE_P(Counts, ReadRomCount,
                         ::testing::Values(CountCase{10000, 4096}, CountCase{4096, 4096},
                                           CountCase{3, 3}, CountCase{0, 0}, CountCase{-5, 0}));

// The byte goes out with 0x90 in the high half. The address is written twice, the second time with
// bit 15 set as the strobe: 0x1234 | 0x8000 = 0x9234.
TEST_F(WireFixture, ARomBusWriteIsTheByteTheAddressAndTheStrobe) {
  openPci();
  watch();
  EXPECT_EQ(romBusWrite(record(), 0x1234, 0xAB), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre("write 0: 90ab", "select 4", "write 4: 1234", "write 4: 9234"));
}

struct CommandCase {
  int32_t kind;
  const char* third;  // the command word of the third cycle
  bool waits;         // 10 microseconds, a millisecond's sleep
};

class RomCommandTest : public WireFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RomCommandTest, SendsTheThreeCyclesAndWaitsAfterTheIdentificationCommands) {
  openPci();
  watch();
  const std::uint64_t start = clock().nowMicroseconds();
  EXPECT_EQ(romCommand(record(), GetParam().kind), KORAX_SUCCESS);
  // Three bus writes in a row: 0xAA to 0x5555, 0x55 to 0x2AAA, then the command byte to 0x5555.
  // From the second cycle on, port 0 has to be selected again because the strobe left port 4
  // selected.
  std::vector<std::string> expected = {
      "write 0: 90aa",  "select 4", "write 4: 5555", "write 4: d555", "select 0",
      "write 0: 9055",  "select 4", "write 4: 2aaa", "write 4: aaaa", "select 0",
      GetParam().third, "select 4", "write 4: 5555", "write 4: d555"};
  EXPECT_EQ(trace(), expected);
  EXPECT_EQ(clock().nowMicroseconds() - start, GetParam().waits ? 1000u : 0u);
}

// Kinds 4 and -1 are outside 0 to 3 and must act like kind 0: word 90a0, no wait.
INSTANTIATE_TEST_SUITE_P(Kinds, RomCommandTest,
                         ::testing::Values(CommandCase{0, "write 0: 90a0", false},
                                           CommandCase{1, "write 0: 9090", true},
                                           CommandCase{2, "write 0: 90f0", true},
                                           CommandCase{3, "write 0: 9080", false},
                                           CommandCase{4, "write 0: 90a0", false},
                                           CommandCase{-1, "write 0: 90a0", false}));

// On the Dravik from firmware 0x50000 each word is one request 234: nine of them.
class RomCommandFailure : public WireFixture, public ::testing::WithParamInterface<int> {};

// Each cycle is three words: data, address and strobe. A failure at words 0 to 7 returns at once,
// while one at word 8 still goes through the wait before the write error is returned.
TEST_P(RomCommandFailure, StopsAtTheFailingWordAndWaitsOnlyAfterTheLast) {
  openDravik(8, 0x50000);
  const int failAt = GetParam();
  watch(failAt);
  const std::uint64_t start = clock().nowMicroseconds();
  EXPECT_EQ(romCommand(record(), kRomIdentifyOn), KORAX_ERROR_DRIVER_WRITE);
  EXPECT_EQ(operationsTraced(), static_cast<std::uint64_t>(failAt) + 1);
  EXPECT_EQ(clock().nowMicroseconds() - start, failAt == 8 ? 1000u : 0u);
}

// Range leaves out its end, so the failing word runs from 0 to 8.
INSTANTIATE_TEST_SUITE_P(Words, RomCommandFailure, ::testing::Range(0, 9));

// Reads answer a fixed byte, so the identification reads it twice: 0xABAB, the page algorithm.
class RomWriteOnTheWire : public WireFixture {
 protected:
  // The block holds the same 0xAB that reads return, so the read-back matches unless a test
  // changes the block.
  void SetUp() override {
    openPci();
    driver().readWord = 0x00AB;
    block.assign(4096, 0xAB);
  }
  // Compares whole lines, so a write traced with a " -> fail" ending is not counted as the plain
  // write.
  std::size_t count(const std::string& line) const {
    const auto lines = trace();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  std::vector<std::uint8_t> block;
};

TEST_F(RomWriteOnTheWire, AMismatchInTheLastByteIs19AfterTheWholeBlock) {
  // The block now ends in 0xAC while reads still return 0xAB, so the only mismatch is at the very
  // last byte.
  block.back() = 0xAC;
  watch();
  EXPECT_EQ(KORAX_WriteROM(record(), 0x6000, block.data()), KORAX_ERROR_ROM_WRITE);
  const auto lines = trace();
  // The last page's last strobe, and the read-back of the block's last byte.
  EXPECT_EQ(count("write 4: ffff"), 1u);
  // The read-back puts out the plain address 7fff without a strobe, reads port 4, and ends with
  // 8000 on port 0 even though the byte was wrong.
  EXPECT_THAT(std::vector(lines.end() - 6, lines.end()),
              ElementsAre("write 0: 8002", "select 4", "write 4: 7fff", "read 4: 1 word",
                          "select 0", "write 0: 8000"));
  // 4096 bytes in 32 pages makes 128 bytes a page. The block's own bytes go out as 90ab and 90ac,
  // so they cannot add to this count.
  EXPECT_EQ(count("write 0: 90a0"), 32u) << "one protection sequence a page";
  EXPECT_EQ(count("write 0: 9030"), 0u) << "no sector erase";
}

TEST_F(RomWriteOnTheWire, AFailureInTheMiddleOfThePagesLeavesTheRestUnwritten) {
  watch();
  int protections = 0;
  answer = [&](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    // 0x90A0 as it lies in memory, low byte first. The match ignores the port, so an address word
    // with this value would count too; the strobes of block 0x2000 run from 0xA000 to 0xAFFF and
    // stay clear of it.
    const std::uint8_t word[] = {0xA0, 0x90};
    const bool protection = op.kind == sim::Operation::Kind::kWrite && op.inLength == 2 &&
                            std::memcmp(op.in, word, 2) == 0;
    // The counter moves only on a match, so exactly the 17th protection command fails and the
    // other operations are left to the fixture.
    if (protection && ++protections == 17) return platform::driverFailure(31);
    return std::nullopt;
  };
  // Block 0x2000: no strobe word of its own reads 0x90a0.
  EXPECT_EQ(KORAX_WriteROM(record(), 0x1000, block.data()), KORAX_ERROR_DRIVER_WRITE);
  EXPECT_EQ(trace().back(), "write 0: 90a0 -> fail 31");
  // Sixteen pages of 128 bytes are 0x800 bytes, so the last byte written is at 0x27FF, whose
  // strobe is 0x27FF | 0x8000 = 0xA7FF.
  EXPECT_EQ(count("write 4: a7ff"), 1u) << "the 16th page was written";
  EXPECT_EQ(count("write 4: a800"), 0u) << "the 17th page's bytes start at 0x2800";
}

}  // namespace
}  // namespace korax::testing
