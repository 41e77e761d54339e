// The ROM byte read and the FIFO-size probe on the wire.
#include "bringup/rom_byte.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "transport/register_transport.h"
#include "wire_fixture.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The address goes out as its low 16 bits, so 0x10003 is written as 0003. Port 0 has to be
// selected again before the closing 8000, which would otherwise go to port 4.
TEST_F(WireFixture, ReadsTheRomByteThroughTheBoardOnThePciCard) {
  openPci();
  driver().readWord = 0x12AB;  // only the low byte is the ROM's
  int32_t byte = -1;
  EXPECT_EQ(readRomByte(record(), 0x10003, &byte), KORAX_SUCCESS);
  EXPECT_EQ(byte, 0xAB);
  EXPECT_THAT(trace(), ElementsAre("write 0: 8000", "write 0: 8002", "select 4", "write 4: 0003",
                                   "read 4: 1 word", "select 0", "write 0: 8000"));
}

// The firmware reads the byte on every version; the request sets the value and leaves the index.
class DravikRomByteTest : public WireFixture,
                          public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DravikRomByteTest, AsksTheFirmwareWithRequest221) {
  openDravik(8, GetParam());
  // An arbitrary index set beforehand shows up unchanged in the expected request.
  setVendorIndex(record(), 777);
  watch();
  answerRequest(221, {0x5A});
  int32_t byte = -1;
  // The request value is the low 16 bits of the address: 0x11234 becomes 0x1234, which is 4660.
  EXPECT_EQ(readRomByte(record(), 0x11234, &byte), KORAX_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_THAT(trace(), ElementsAre("vendor in 221 value=4660 index=777 length=1"));
}

// 0x4FFFF and 0x50000 sit on both sides of the 5.0 boundary where other transfers change form.
INSTANTIATE_TEST_SUITE_P(Versions, DravikRomByteTest,
                         ::testing::Values(0x20000u, 0x4FFFFu, 0x50000u, 0x60000u, 0x70000u));

// The -1 lies outside the range of a byte, so an untouched output can be told from any value read.
TEST_F(WireFixture, AFailedRomRequestIs35AndLeavesTheByte) {
  openDravik(8, 0x60000);
  watch(0);
  int32_t byte = -1;
  EXPECT_EQ(readRomByte(record(), 3, &byte), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(byte, -1);
}

struct RomFailureCase {
  int failAt;  // 0 idle, 1 ROM access, 2 select 4, 3 address, 4 read, 5 select 0, 6 idle
  int32_t status;
  // True from step 5 on, because the byte is stored right after the read in step 4.
  bool byteStored;
};

class RomFailureTest : public WireFixture, public ::testing::WithParamInterface<RomFailureCase> {};

// The operation count also shows that nothing is undone after a failure: when the read fails, port
// 4 stays selected and the idle word is not written.
TEST_P(RomFailureTest, StopsAtTheFailingStepAndKeepsAByteAlreadyRead) {
  const RomFailureCase& c = GetParam();
  openPci();
  driver().readWord = 0x0042;
  watch(c.failAt);
  int32_t byte = -1;
  EXPECT_EQ(readRomByte(record(), 3, &byte), c.status);
  EXPECT_EQ(byte, c.byteStored ? 0x42 : -1);
  EXPECT_EQ(operationsTraced(), static_cast<std::uint64_t>(c.failAt) + 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, RomFailureTest,
                         ::testing::Values(RomFailureCase{0, KORAX_ERROR_DRIVER_WRITE, false},
                                           RomFailureCase{1, KORAX_ERROR_DRIVER_WRITE, false},
                                           RomFailureCase{2, KORAX_ERROR_SELECT_PORT, false},
                                           RomFailureCase{3, KORAX_ERROR_DRIVER_WRITE, false},
                                           RomFailureCase{4, KORAX_ERROR_DRIVER_READ, false},
                                           RomFailureCase{5, KORAX_ERROR_SELECT_PORT, true},
                                           RomFailureCase{6, KORAX_ERROR_DRIVER_WRITE, true}));

struct ProbeCase {
  std::optional<std::uint8_t> romByte;  // empty: the ROM cannot be read
  // 0x100000 when bit zero is set, 0x40000 when it is clear or the byte cannot be read.
  int32_t size;
};

class ProbeTest : public WireFixture, public ::testing::WithParamInterface<ProbeCase> {
 protected:
  // Expects success even for an unreadable ROM, since the probe then falls back to the smaller
  // size. EXPECT is used because a fatal gtest assertion cannot stand in a function that returns a
  // value.
  int32_t probe() {
    int32_t size = -1;
    EXPECT_EQ(probeFifoSize(record(), &size), KORAX_SUCCESS);
    return size;
  }
};

TEST_P(ProbeTest, TakesBitZeroOfRomByte3OnThePciCard) {
  openPci();
  const auto rom = GetParam().romByte;
  // The high byte is all ones, so a probe that looked beyond the low byte would show. For the
  // failing read the low byte is 0x01, which would give 0x100000 if it were used despite the
  // failure.
  driver().readWord = static_cast<std::uint16_t>(0xFF00 | rom.value_or(0x01));
  watch(rom ? std::nullopt : std::optional(4));  // the failing read of the byte
  EXPECT_EQ(probe(), GetParam().size);
}

// A single request is expected in the failing case too, so the probe does not try again.
TEST_P(ProbeTest, TakesBitZeroOfRomByte3OnTheDravik) {
  openDravik(8, 0x70000);
  const auto rom = GetParam().romByte;
  watch(rom ? std::nullopt : std::optional(0));
  answerRequest(221, {rom.value_or(0x01)});
  EXPECT_EQ(probe(), GetParam().size);
  EXPECT_THAT(trace(), ElementsAre(::testing::StartsWith("vendor in 221 value=3 ")));
}

// 0xFF and 0xFE differ in bit zero alone, which shows that the other seven bits do not count.
INSTANTIATE_TEST_SUITE_P(RomBytes, ProbeTest,
                         ::testing::Values(ProbeCase{0x01, 0x100000}, ProbeCase{0xFF, 0x100000},
                                           ProbeCase{0x00, 0x40000}, ProbeCase{0xFE, 0x40000},
                                           ProbeCase{std::nullopt, 0x40000}));

}  // namespace
}  // namespace korax::testing
