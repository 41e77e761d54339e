// FIFO transfer and status on the wire: the select words and transfers of a block, the position
// words and their decode, the availability arithmetic across the counts' wrap, and the flags.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/fifo_position.h"
#include "acquisition/fifo_status.h"
#include "acquisition_wire.h"
#include "korax.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::int32_t k1M = 0x100000;
constexpr std::int32_t k256K = 0x40000;

// A device whose data port answers the low position word after 0x1001 and the status word after
// 0x1002 (request 217 on the Dravik), as the acquisition logic does.
class FifoWire : public AcquisitionWire {
 protected:
  // Writes the size straight into the record and, after opening, takes over the driver's answers.
  // The lambda reads low and status when an operation arrives, so a test can set them after this
  // call.
  void openWithFifo(std::int32_t firmware, std::int32_t fifoSize) {
    openOn(firmware);
    record()->fifoSize = fifoSize;
    watch();
    answer = [this](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      // The request returns both words in one reply, the low word first; the register path needs a
      // select and a read for each.
      if (op.isVendorRequest(kRequestFifoPosition)) {
        storeLittleEndian16(op.out, low);
        storeLittleEndian16(op.out + 2, status);
        return platform::driverSuccess(4);
      }
      // Has to run before the read test: a read is answered by the select word seen last.
      noteSelect(op);
      const bool read = op.kind == sim::Operation::Kind::kRead ||
                        (op.kind == sim::Operation::Kind::kControl && op.code == kUsbBulkRead);
      if (!read || (select_ != 0x1001 && select_ != 0x1002)) return std::nullopt;
      storeLittleEndian16(op.out, select_ == 0x1001 ? low : status);
      return platform::driverSuccess(op.outLength);
    };
  }
  // The last command word, on the PCI card or through the Dravik's pipe 2.
  void noteSelect(const sim::Operation& op) {
    if (op.kind == sim::Operation::Kind::kWrite && runs.back().port == 0)
      select_ = runs.back().words.back();
    // A bulk write carries its data in the output buffer, with the pipe number as input. The last
    // word starts two bytes before the end, so a message of several words leaves only its final
    // one selected.
    if (op.kind == sim::Operation::Kind::kControl && op.code == kUsbBulkWrite &&
        loadLittleEndian32(op.in) == kPipeCommand)
      select_ = loadLittleEndian16(op.out + op.outLength - 2);
  }
  std::uint16_t select_ = 0x1000;
  std::uint16_t low = 0;
  std::uint16_t status = 0;
};

// ---- Position decode ----

TEST(PositionDecode, WalksTheCounterStatesInTheirOrder) {
  // Each state is the one before shifted right by one bit, with the top bit set again when the
  // feedback calls for it: 0x008 becomes 0x004 plus 0x200, which is 0x204. The index in the list
  // is the position the decode table has to give.
  const std::uint16_t walk10[] = {0x200, 0x100, 0x080, 0x040, 0x020,
                                  0x010, 0x008, 0x204, 0x102, 0x081};
  const std::uint16_t walk9[] = {0x100, 0x080, 0x040, 0x020, 0x010,
                                 0x108, 0x084, 0x042, 0x021, 0x110};
  for (std::uint16_t position = 0; position < 10; ++position) {
    EXPECT_EQ(positionDecode10[walk10[position]], position);
    EXPECT_EQ(positionDecode9[walk9[position]], position);
  }
  // The 10-bit cycle ends with the states 2, 1 and 0, so an all-zero counter is the last position,
  // 1023, and not the first.
  EXPECT_EQ(positionDecode10[2], 1021);
  EXPECT_EQ(positionDecode10[1], 1022);
  EXPECT_EQ(positionDecode10[0], 1023);
}

struct DecodeCase {
  const char* name;
  std::int32_t firmware;
  std::int32_t fifoSize;
  std::uint16_t low;
  std::uint16_t status;
  std::int32_t position;
};

class PositionRead : public FifoWire, public ::testing::WithParamInterface<DecodeCase> {};

// Through the read availability with nothing read yet: the position itself.
TEST_P(PositionRead, DecodesTheTwoCounters) {
  const DecodeCase& c = GetParam();
  openWithFifo(c.firmware, c.fifoSize);
  // The two words form one 32-bit value with status on top. For 1M, status 0x0004 and low 0x0200
  // give 0x40200: the lower 10 bits are state 0x200, part 0, and the next 10 are state 0x100, part
  // 1, so the position is 1 * 1024 + 0.
  low = c.low;
  status = c.status;
  std::int32_t available = -1;
  std::int32_t overflow = -1;
  ASSERT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
  EXPECT_EQ(available, c.position);
  // Bit 15 of the status word is the overflow. The caller gets 0 or 1, while the record keeps the
  // bit in its place.
  EXPECT_EQ(overflow, (c.status & 0x8000) != 0 ? 1 : 0);
  EXPECT_EQ(record()->fifoOverflow, c.status & 0x8000u);
  if (c.firmware == kPciCard)
    EXPECT_THAT(trace(), ElementsAre("write 0: 1001", "select 4", "read 4: 1 word", "select 0",
                                     "write 0: 1002", "select 4", "read 4: 1 word"));
  else
    EXPECT_THAT(trace(), ElementsAre(::testing::StartsWith("vendor in 217 ")));
}

// The status word holds only the top bits of the upper counter: four for 1M, two for 256K. Hence
// 0x2BB8 counts as 8 and 0x000E as 2, and both decode to 0.
INSTANTIATE_TEST_SUITE_P(
    Examples, PositionRead,
    ::testing::Values(DecodeCase{"M1Position0", kPciCard, k1M, 0x0200, 0x0008, 0},
                      DecodeCase{"M1Position1", kPciCard, k1M, 0x0100, 0x0008, 1},
                      DecodeCase{"M1Position1024", kPciCard, k1M, 0x0200, 0x0004, 1024},
                      DecodeCase{"M1Last", kPciCard, k1M, 0, 0, 0xFFFFF},
                      // The ready bit and the signature in the status word play no part.
                      DecodeCase{"M1StatusBitsIgnored", kPciCard, k1M, 0x0200, 0x2BB8, 0},
                      DecodeCase{"K256Position0", kPciCard, k256K, 0x0100, 0x0002, 0},
                      DecodeCase{"K256Position1", kPciCard, k256K, 0x0080, 0x0002, 1},
                      DecodeCase{"K256Last", kPciCard, k256K, 0, 0, 0x3FFFF},
                      DecodeCase{"K256Overflow", kPciCard, k256K, 0x0100, 0x8002, 0},
                      DecodeCase{"K256HighBitsIgnored", kPciCard, k256K, 0x0100, 0x000E, 0},
                      DecodeCase{"DravikM1", 0x20000, k1M, 0x0200, 0x0004, 1024},
                      DecodeCase{"DravikK256Overflow", 0x70000, k256K, 0x0080, 0x8002, 1}),
    caseName);

// ---- Availability ----

struct AvailableCase {
  const char* name;
  std::int32_t fifoSize;
  std::int32_t position;
  std::uint32_t readCount;
  std::int32_t available;
};

class ReadAvailable : public FifoWire, public ::testing::WithParamInterface<AvailableCase> {};

TEST_P(ReadAvailable, IsThePositionMinusTheReadCountModuloTheSize) {
  const AvailableCase& c = GetParam();
  openWithFifo(kPciCard, c.fifoSize);
  // The raw words of the position: each counter's state is the one the table maps to its part.
  const PositionCounters counters = positionCounters(c.fifoSize);
  const auto stateOf = [&](std::uint32_t part) {
    return static_cast<std::uint32_t>(
        std::find(counters.decode.begin(), counters.decode.end(), part) - counters.decode.begin());
  };
  const std::uint32_t mask = (1u << counters.bits) - 1;
  // For position 5 of 256K the parts are 0 and 5, their states 0x100 and 0x108, and raw is 0x100
  // << 9 | 0x108 = 0x20108. The device then answers 0x0108 as low and 0x0002 as status.
  const std::uint32_t raw = stateOf(static_cast<std::uint32_t>(c.position) >> counters.bits)
                                << counters.bits |
                            stateOf(static_cast<std::uint32_t>(c.position) & mask);
  low = static_cast<std::uint16_t>(raw);
  status = static_cast<std::uint16_t>(raw >> 16);
  record()->fifoReadCount = static_cast<std::int32_t>(c.readCount);
  std::int32_t available = -1;
  ASSERT_EQ(KORAX_GetFIFOReadAvailable(record(), &available), KORAX_SUCCESS);
  EXPECT_EQ(available, c.available);
}

// In the first case the read count 0x40003 is 3 past a full turn of the FIFO, so 5 - 3 = 2 samples
// wait. Near 2^32, 0x10 - 0xFFFFFFF0 wraps to 0x20. A size that is a power of two divides 2^32, so
// the counts may wrap and the difference still holds.
INSTANTIATE_TEST_SUITE_P(
    Counts, ReadAvailable,
    ::testing::Values(AvailableCase{"Example", k256K, 5, 0x40003, 2},
                      AvailableCase{"NothingNew", k1M, 0x12345, 0x12345, 0},
                      AvailableCase{"AllButOne", k1M, 0xFFFFF, 0, 0xFFFFF},
                      AvailableCase{"ReadCountPast2To31", k256K, 5, 0x80000003, 2},
                      AvailableCase{"ReadCountNear2To32", k1M, 0x10, 0xFFFFFFF0, 0x20},
                      AvailableCase{"ReadCountWrapped", k1M, 0x30, 0x00000010, 0x20}),
    caseName);

struct WriteCase {
  const char* name;
  std::int32_t fifoSize;
  std::uint32_t writeCount;
  std::uint32_t readCount;
  std::int32_t status;
  std::int32_t available;
};

class WriteAvailable : public FifoWire, public ::testing::WithParamInterface<WriteCase> {};

// With one sample of room left unused, the outstanding count stays below the size; at exactly the
// size it would be 0 modulo the size, and a full FIFO would read as empty.
TEST_P(WriteAvailable, IsTheSizeLessOneLessTheOutstandingSamples) {
  const WriteCase& c = GetParam();
  openWithFifo(kPciCard, c.fifoSize);
  record()->fifoWriteCount = static_cast<std::int32_t>(c.writeCount);
  record()->fifoReadCount = static_cast<std::int32_t>(c.readCount);
  std::int32_t available = -1;
  EXPECT_EQ(KORAX_GetFIFOWriteAvailable(record(), &available), c.status);
  EXPECT_EQ(available, c.available);
  EXPECT_THAT(trace(), IsEmpty());
}

// Full has 0x40009 - 10 = 0x3FFFF samples outstanding, the size less one. The two Across cases
// both have 0x20 outstanding, since the difference holds modulo 2^32. 10 - 11 comes out negative
// and is an underflow, which leaves the caller's -1 in place.
INSTANTIATE_TEST_SUITE_P(
    Counts, WriteAvailable,
    ::testing::Values(
        WriteCase{"AfterReset1M", k1M, 0, 0, KORAX_SUCCESS, 1048575},
        WriteCase{"AfterReset256K", k256K, 0, 0, KORAX_SUCCESS, 262143},
        WriteCase{"Full", k256K, 0x40000 + 9, 10, KORAX_SUCCESS, 0},
        WriteCase{"AcrossSignBit", k1M, 0x80000010, 0x7FFFFFF0, KORAX_SUCCESS, 1048575 - 0x20},
        WriteCase{"AcrossWrap", k1M, 0x00000010, 0xFFFFFFF0, KORAX_SUCCESS, 1048575 - 0x20},
        WriteCase{"Underflow", k1M, 10, 11, KORAX_ERROR_FIFO_UNDERFLOW, -1}),
    caseName);

// Before initialization there is no FIFO: no device access, nothing stored, no division by 0.
TEST_F(FifoWire, WithoutAFifoTheAvailabilityQueriesGive31) {
  openWithFifo(kPciCard, 0);
  // The stored flag is set so that the last query can show it is handed out as 1 even though the
  // call itself fails.
  record()->fifoOverflow = 0x8000;
  std::int32_t available = -1;
  std::int32_t overflow = -1;
  EXPECT_EQ(KORAX_GetFIFOReadAvailable(record(), &available), KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(KORAX_GetFIFOWriteAvailable(record(), &available), KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(available, -1);
  EXPECT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow),
            KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(available, -1);
  EXPECT_EQ(overflow, 1) << "the flag of the last position read";
  EXPECT_THAT(trace(), IsEmpty());
  EXPECT_EQ(KORAX_GetFIFOSize(record()), 0);
}

TEST_F(FifoWire, AFailedPositionReadKeepsTheOverflowOfThePreviousOne) {
  openWithFifo(0x70000, k1M);
  low = 0x0200;
  status = 0x8008;
  std::int32_t available = -1;
  std::int32_t overflow = -1;
  ASSERT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
  // From here the next driver call fails, so the 1 expected below can only come from the record.
  watch(0);
  available = -1;
  overflow = -1;
  EXPECT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow),
            KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(available, -1);
  EXPECT_EQ(overflow, 1);
}

TEST_F(FifoWire, FifoSizeAndTheOverflowCode) {
  openWithFifo(kPciCard, k256K);
  EXPECT_EQ(KORAX_GetFIFOSize(record()), k256K);
  EXPECT_EQ(KORAX_GetStatusOverflow(), KORAX_ERROR_FIFO_OVERFLOW);
  EXPECT_THAT(trace(), IsEmpty());
}

// ---- Transfers ----

struct TransferCase {
  const char* name;
  std::int32_t firmware;
  std::vector<std::string> write;
  std::vector<std::string> read;
};

class Transfer : public AcquisitionWire, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(Transfer, IsOneSelectWordBefore5_0AndOneStreamForTheBlock) {
  const TransferCase& c = GetParam();
  openOn(c.firmware);
  record()->fifoIsReset = 1;
  // Three samples take the count past the signed limit: 0x7FFFFFFF + 3 is 0x80000002, which the
  // field holds as a negative number. The count runs on instead of stopping there.
  record()->fifoWriteCount = 0x7FFFFFFF;
  const std::uint16_t samples[3] = {0x1111, 0x2222, 0x3333};
  ASSERT_EQ(KORAX_WriteFIFO(record(), 3, samples), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAreArray(c.write));
  EXPECT_EQ(record()->fifoIsReset, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(record()->fifoWriteCount), 0x80000002u);
  clearTrace();
  record()->fifoIsReset = 1;
  std::uint16_t buffer[2] = {};
  ASSERT_EQ(KORAX_ReadFIFO(record(), 2, buffer), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAreArray(c.read));
  EXPECT_EQ(record()->fifoIsReset, 0);
  EXPECT_EQ(record()->fifoReadCount, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, Transfer,
    ::testing::Values(TransferCase{"Pci",
                                   kPciCard,
                                   {"write 0: 1003", "select 4", "write 4: 1111 2222 3333"},
                                   {"select 0", "write 0: 1000", "select 4", "read 4: 2 words"}},
                      TransferCase{"Dravik4_0",
                                   0x40000,
                                   {"bulk-write pipe 2: 2 bytes [1003]",
                                    "bulk-write pipe 1: 6 bytes [1111 2222 3333]"},
                                   {"bulk-write pipe 2: 2 bytes [1000]",
                                    "vendor out 208 value=4 index=0", "bulk-read pipe 0: 4 bytes"}},
                      TransferCase{"Dravik5_0",
                                   0x50000,
                                   {"bulk-write pipe 1: 6 bytes [1111 2222 3333]"},
                                   {"vendor out 208 value=4 index=0", "bulk-read pipe 0: 4 bytes"}},
                      TransferCase{"Dravik6_0",
                                   0x60000,
                                   {"bulk-write pipe 1: 6 bytes [1111 2222 3333]"},
                                   {"vendor in 237 value=4 index=0 length=4"}}),
    caseName);

TEST_F(AcquisitionWire, ACountOf0OrLessMovesNothingAndKeepsTheResetFlag) {
  openOn(kPciCard);
  record()->fifoIsReset = 1;
  std::uint16_t samples[1] = {};
  for (const std::int32_t count : {0, -1}) {
    EXPECT_EQ(KORAX_WriteFIFO(record(), count, samples), KORAX_ERROR_WRITE_LENGTH);
    EXPECT_EQ(KORAX_ReadFIFO(record(), count, samples), KORAX_ERROR_READ_LENGTH);
  }
  EXPECT_EQ(KORAX_WriteFIFO(record(), 1, nullptr), KORAX_ERROR_WRITE_LENGTH);
  EXPECT_EQ(KORAX_ReadFIFO(record(), 1, nullptr), KORAX_ERROR_READ_LENGTH);
  // Each refusal comes before the device and the record are touched, so the reset flag and the
  // trace stay as they were.
  EXPECT_EQ(record()->fifoIsReset, 1);
  EXPECT_THAT(trace(), IsEmpty());
}

TEST_F(AcquisitionWire, AFailedTransferKeepsTheCountButNotTheResetFlag) {
  openOn(kPciCard);
  record()->fifoIsReset = 1;
  std::uint16_t samples[4] = {};
  watch(2);  // the select word, the port select, then the transfer fails
  EXPECT_EQ(KORAX_ReadFIFO(record(), 4, samples), KORAX_ERROR_DRIVER_READ);
  // The count moves only with a completed transfer, while the reset flag is cleared even by a
  // failed one.
  EXPECT_EQ(record()->fifoReadCount, 0);
  EXPECT_EQ(record()->fifoIsReset, 0);
  watch(0);  // the port select of the select word fails
  // The failed read left port 4 selected, so the select word needs port 0 first and never gets
  // out.
  EXPECT_EQ(KORAX_WriteFIFO(record(), 4, samples), KORAX_ERROR_SELECT_PORT);
  EXPECT_EQ(record()->fifoWriteCount, 0);
}

// ---- Overflow and clipping flags ----

struct FlagCase {
  const char* name;
  std::int32_t firmware;
  std::uint16_t statusWord;  // register path
  std::uint8_t reply;        // request path
  std::int32_t overflow;
  std::int32_t clipping;
  std::vector<std::string> clippingTrace;
};

class Flags : public FifoWire, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flags, ComeFromTheStatusWordOrTheirRequest) {
  const FlagCase& c = GetParam();
  openWithFifo(c.firmware, k1M);
  status = c.statusWord;
  // A copy of the first answer is kept, because the new lambda replaces the member it was stored
  // in and passes the other operations on to it.
  const auto base = answer;
  answer = [&c, base](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.isVendorRequest(kRequestOverflow) || op.isVendorRequest(kRequestClipping)) {
      op.out[0] = c.reply;
      return platform::driverSuccess(1);
    }
    return base(op);
  };
  // Set beforehand to show that the overflow query leaves it alone, even when it reports 0.
  record()->fifoOverflow = 0x8000;
  std::int32_t overflow = -1;
  ASSERT_EQ(KORAX_GetFIFOOverflow(record(), &overflow), KORAX_SUCCESS);
  EXPECT_EQ(overflow, c.overflow);
  EXPECT_EQ(record()->fifoOverflow, 0x8000u) << "left for the position reads";
  clearTrace();
  setVendorValue(record(), kLeftValue);
  setVendorIndex(record(), kLeftIndex);
  std::int32_t clipping = -1;
  ASSERT_EQ(KORAX_IsClipping(record(), &clipping), KORAX_SUCCESS);
  EXPECT_EQ(clipping, c.clipping);
  EXPECT_THAT(trace(), ElementsAreArray(c.clippingTrace));
}

// Starts with select 0 because the overflow query ended on port 4. The word 0x1006 goes out after
// the status has been read.
const std::vector<std::string> kRegisterClipping = {
    "select 0", "write 0: 1002", "select 4", "read 4: 1 word", "select 0", "write 0: 1006"};

// In the status word overflow is 0x8000 and clipping 0x2000, so 0xA808 has both and 0x8808 only
// the first. In a reply, overflow is bit 7, while clipping hands back the whole byte: 0x7F gives 0
// and 0x7F, 0x81 gives 1 and 0x81. Firmware 2.1 mixes the paths: its overflow comes from the reply
// and its clipping from the status word.
INSTANTIATE_TEST_SUITE_P(
    Paths, Flags,
    ::testing::Values(
        FlagCase{"PciNeither", kPciCard, 0x0808, 0, 0, 0, kRegisterClipping},
        FlagCase{"PciBoth", kPciCard, 0xA808, 0, 1, 1, kRegisterClipping},
        FlagCase{"PciOverflowOnly", kPciCard, 0x8808, 0, 1, 0, kRegisterClipping},
        FlagCase{"Dravik2_1",
                 0x20001,
                 0x2000,
                 0x80,
                 1,
                 1,
                 {"bulk-write pipe 2: 2 bytes [1002]", "vendor out 208 value=2 index=42405",
                  "bulk-read pipe 0: 2 bytes", "bulk-write pipe 2: 2 bytes [1006]"}},
        FlagCase{"Dravik2_2", 0x20002, 0, 0x7F, 0, 0x7F, {vendor("in", 228, 0x5A5A, 0xA5A5, 1)}},
        FlagCase{"Dravik7_0", 0x70000, 0, 0x81, 1, 0x81, {vendor("in", 228, 0x5A5A, 0xA5A5, 1)}}),
    caseName);

TEST_F(FifoWire, TheClippingFlagIsSetWhenOnly0x1006Fails) {
  openWithFifo(kPciCard, k1M);
  status = 0x2000;
  watch(4);  // 1002, select 4, read, select 0, then 0x1006 fails
  std::int32_t clipping = -1;
  EXPECT_EQ(KORAX_IsClipping(record(), &clipping), KORAX_ERROR_DRIVER_WRITE);
  // The flag is already stored when 0x1006 fails, so the caller gets the flag together with the
  // error.
  EXPECT_EQ(clipping, 1);
}

}  // namespace
}  // namespace korax::testing
