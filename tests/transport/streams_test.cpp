/*
 * Runs word transfers, register accesses, ready waits and delays against the simulated driver and
 * compares what reaches it with expected traces, data and statuses. Apart from the sleep test,
 * each test opens a PCI card or a Dravik of a chosen firmware through the fixture, then calls the
 * functions the open left in the record or the register helpers. A script on the driver sees an
 * operation first and may answer or fail it; if it returns nullopt, the simulated driver replies
 * itself. Scripts are installed after the open, so they do not see its operations.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "protocol/driver_codes.h"
#include "transport/device_fixture.h"
#include "transport/register_transport.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---- PCI card ----

TEST_F(DeviceFixture, SelectIsSentOnlyWhenThePortChanges) {
  // Port 0 counts as selected after an open, so the first write needs no select. The move to 4
  // costs one, the second read on 4 none, and the way back to 0 one again.
  openPci();
  std::vector<uint16_t> words(3, 0x1111);
  ASSERT_EQ(record()->writeWords(record(), 0, 3, words.data()), KORAX_SUCCESS);
  ASSERT_EQ(record()->readWords(record(), 4, 2, words.data()), KORAX_SUCCESS);
  ASSERT_EQ(record()->readWords(record(), 4, 1, words.data()), KORAX_SUCCESS);
  ASSERT_EQ(writeRegister(record(), 0, 0x2010), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre("write 0: 1111 1111 1111", "select 4", "read 4: 2 words",
                                   "read 4: 1 word", "select 0", "write 0: 2010"));
}

// On Windows 9x the words travel in control transfers in place of file writes and reads, while the
// port rule is the same: one select 4 serves both calls. The word 0x0800 must arrive in the wider
// int32_t without stray upper bits.
TEST_F(DeviceFixture, NinetyFiveUsesDriverControlTransfers) {
  openPci(platform::kPlatformWindows9x);
  uint16_t word = 0xABCD;
  ASSERT_EQ(record()->writeWords(record(), 4, 1, &word), KORAX_SUCCESS);
  int32_t value = 0;
  ASSERT_EQ(readRegister(record(), 4, &value), KORAX_SUCCESS);
  EXPECT_EQ(value, 0x0800);
  EXPECT_THAT(trace(), ElementsAre("select 4", "ioctl-write 4: abcd", "ioctl-read 4: 1 word"));
}

struct FailureCase {
  std::uint32_t platformId;
  std::uint32_t failingCode;  // 0: the file transfer
  bool read;
  int32_t status;
};

class PciFailureTest : public DeviceFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PciFailureTest, ReportsTheTransferFailureAndKeepsTheSelectedPortOnASelectFailure) {
  const FailureCase& c = GetParam();
  openPci(c.platformId);
  // Fails the operation the row names and leaves the rest alone. The kind is tested together with
  // the code, so a row with code 0 hits file transfers and the other rows hit control calls with
  // their own code.
  driver().script = [&c](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    const bool file =
        op.kind == sim::Operation::Kind::kRead || op.kind == sim::Operation::Kind::kWrite;
    if ((c.failingCode == 0 && file) ||
        (op.kind == sim::Operation::Kind::kControl && op.code == c.failingCode))
      return platform::driverFailure(31);
    return std::nullopt;
  };
  uint16_t words[2] = {1, 2};
  const int32_t status = c.read ? record()->readWords(record(), 4, 2, words)
                                : record()->writeWords(record(), 4, 2, words);
  EXPECT_EQ(status, c.status);
  // A failed select must leave port 0 on record, so that the next transfer to 4 selects again. A
  // failed transfer comes after a good select, so 4 stays.
  EXPECT_EQ(record()->selectedPort, c.status == KORAX_ERROR_SELECT_PORT ? 0 : 4);
}

// Platform 2 moves words by file calls, hence code 0; platform 1 has control codes for them. A
// failed select reports the same status for writes and reads, a failed transfer does not.
INSTANTIATE_TEST_SUITE_P(
    Transfers, PciFailureTest,
    ::testing::Values(FailureCase{2, kPciSelectPort, false, KORAX_ERROR_SELECT_PORT},
                      FailureCase{2, kPciSelectPort, true, KORAX_ERROR_SELECT_PORT},
                      FailureCase{2, 0, false, KORAX_ERROR_DRIVER_WRITE},
                      FailureCase{2, 0, true, KORAX_ERROR_DRIVER_READ},
                      FailureCase{1, kPciWriteWords, false, KORAX_ERROR_DRIVER_WRITE},
                      FailureCase{1, kPciReadWords, true, KORAX_ERROR_DRIVER_READ}));

TEST_F(DeviceFixture, NinetyFiveReadWithAShortCountFails) {
  openPci(platform::kPlatformWindows9x);
  driver().script = [](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    // Four words ask for 8 bytes and the driver reports success with 6. The count is checked as
    // well as the result, so the call must still fail.
    if (op.code == kPciReadWords) return platform::driverSuccess(op.outLength - 2);
    return std::nullopt;
  };
  uint16_t words[4];
  EXPECT_EQ(record()->readWords(record(), 4, 4, words), KORAX_ERROR_DRIVER_READ);
}

// ---- The Dravik's transfer forms by firmware version ----

// The words of a test run (all 0x0101) as a bulk write shows them.
std::string run(int words) {
  std::string text;
  // Up to 16 words appear in full; a longer run shows its first 8 and the total. So run(3) gives
  // [0101 0101 0101], and run(256) gives eight words followed by "... (256 words)".
  for (int i = 0; i < std::min(words, words > 16 ? 8 : 16); ++i) text += i == 0 ? "0101" : " 0101";
  return "[" + text + (words > 16 ? " ... (" + std::to_string(words) + " words)]" : "]");
}

// Selects the function a case calls. kRead means a word transfer in UsbFormTest but readRegister
// in RegisterFailureTest.
enum class Call { kRead, kWrite, kWriteRegister, kSingleRead };

// The firmware value holds the major version in its upper 16 bits and the minor in the lower, so
// 0x50002 is 5.2. A block is blockCount x 64 bytes, 512 for the 8 used here. A kSingleRead case
// ignores port and words, a kWriteRegister case ignores words.
struct UsbCase {
  const char* name;
  std::uint32_t firmware;
  std::uint8_t blockCount;
  Call call;
  int32_t port;
  int32_t words;
  std::vector<std::string> trace;
};

class UsbFormTest : public DeviceFixture, public ::testing::WithParamInterface<UsbCase> {};

// How a read travels depends on the version. At 5.1 request 208 announces each block and the tail
// by byte count, 512 then 88 for 600 bytes. At 5.2 whole blocks need no request; the tail is
// announced in words, 44 for 88 bytes, and still read as a full 512-byte block. At 5.3 a 40-byte
// tail comes by request 237 instead. At 6.0 request 208 carries words in its index, at most 32768
// at a time, so 50000 split into 32768 + 17232; runs or tails of up to 64 bytes use request 237.
TEST_P(UsbFormTest, SendsTheRequestsAndTransfersOfItsFirmware) {
  const UsbCase& c = GetParam();
  openDravik(c.blockCount, c.firmware);
  std::vector<uint16_t> words(static_cast<std::size_t>(std::max(c.words, 1)), 0x0101);
  int32_t status = -1;
  switch (c.call) {
    case Call::kRead:
      status = record()->readWords(record(), c.port, c.words, words.data());
      break;
    case Call::kWrite:
      status = record()->writeWords(record(), c.port, c.words, words.data());
      break;
    case Call::kWriteRegister:
      status = KORAX_SingleWriteROM34(record(), c.port, 0x1234);
      break;
    case Call::kSingleRead:
      status = KORAX_SingleReadROM4(record(), words.data());
      break;
  }
  EXPECT_EQ(status, KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAreArray(c.trace));
}

// Writes depend on version and port. At 4.0 the words go to pipe 2. At 5.0 and 5.6 a command write
// goes to pipe 1 between request 233 with value 0 and again with value 1, cut into blocks: 2000
// bytes are 3 x 512 + 464. Data writes have no such bracket; at 5.5 they are cut the same way, at
// 5.6 they leave in one piece. A register write at 5.0 is request 234 with the word in value (4660
// is 0x1234) and the port in index. The " x 3" in a trace line folds equal neighbours.
INSTANTIATE_TEST_SUITE_P(
    Firmware, UsbFormTest,
    ::testing::Values(
        UsbCase{"Read2BytesFrom6",
                0x60000,
                8,
                Call::kRead,
                4,
                1,
                {"vendor in 237 value=2 index=0 length=2"}},
        UsbCase{"Read100000BytesFrom6",
                0x60000,
                8,
                Call::kRead,
                4,
                50000,
                {"vendor out 208 value=0 index=32768", "bulk-read pipe 0: 65536 bytes",
                 "vendor out 208 value=0 index=17232", "bulk-read pipe 0: 34464 bytes"}},
        UsbCase{"ReadTwoBlocksAndShortTailFrom6",
                0x60000,
                8,
                Call::kRead,
                0,
                65536 + 20,
                {"vendor out 208 value=0 index=32768", "bulk-read pipe 0: 65536 bytes",
                 "vendor out 208 value=0 index=32768", "bulk-read pipe 0: 65536 bytes",
                 "vendor in 237 value=40 index=0 length=40"}},
        UsbCase{"Read64BytesFrom6",
                0x60000,
                8,
                Call::kRead,
                4,
                32,
                {"vendor in 237 value=64 index=0 length=64"}},
        UsbCase{"Read66BytesFrom6",
                0x60000,
                8,
                Call::kRead,
                4,
                33,
                {"vendor out 208 value=0 index=33", "bulk-read pipe 0: 66 bytes"}},
        UsbCase{"ReadOneWordAt5_2",
                0x50002,
                8,
                Call::kRead,
                4,
                1,
                {"vendor out 208 value=1 index=0", "bulk-read pipe 0: 512 bytes"}},
        UsbCase{"Read600BytesAt5_2",
                0x50002,
                8,
                Call::kRead,
                4,
                300,
                {"bulk-read pipe 0: 512 bytes", "vendor out 208 value=44 index=0",
                 "bulk-read pipe 0: 512 bytes"}},
        UsbCase{"Read552BytesAt5_3",
                0x50003,
                8,
                Call::kRead,
                4,
                276,
                {"bulk-read pipe 0: 512 bytes", "vendor in 237 value=40 index=0 length=40"}},
        UsbCase{"Read600BytesAt5_1",
                0x50001,
                8,
                Call::kRead,
                4,
                300,
                {"vendor out 208 value=512 index=0", "bulk-read pipe 0: 512 bytes",
                 "vendor out 208 value=88 index=0", "bulk-read pipe 0: 88 bytes"}},
        UsbCase{"ThreeCommandWordsAt5_0",
                0x50000,
                8,
                Call::kWrite,
                0,
                3,
                {"vendor out 233 value=0 index=0", "bulk-write pipe 1: 6 bytes " + run(3),
                 "vendor out 233 value=1 index=0"}},
        UsbCase{"ThreeCommandWordsAt4_0",
                0x40000,
                8,
                Call::kWrite,
                0,
                3,
                {"bulk-write pipe 2: 6 bytes " + run(3)}},
        UsbCase{"ThousandDataWordsAt5_5",
                0x50005,
                8,
                Call::kWrite,
                4,
                1000,
                {"bulk-write pipe 1: 512 bytes " + run(256) + " x 3",
                 "bulk-write pipe 1: 464 bytes " + run(232)}},
        UsbCase{"ThousandDataWordsAt5_6",
                0x50006,
                8,
                Call::kWrite,
                4,
                1000,
                {"bulk-write pipe 1: 2000 bytes " + run(1000)}},
        UsbCase{
            "ThousandCommandWordsAt5_6KeepBlocks",
            0x50006,
            8,
            Call::kWrite,
            0,
            1000,
            {"vendor out 233 value=0 index=0", "bulk-write pipe 1: 512 bytes " + run(256) + " x 3",
             "bulk-write pipe 1: 464 bytes " + run(232), "vendor out 233 value=1 index=0"}},
        UsbCase{"NoWordsMoveNothing", 0x50006, 8, Call::kWrite, 4, 0, {}},
        UsbCase{"RegisterWriteAt5_0",
                0x50000,
                8,
                Call::kWriteRegister,
                4,
                1,
                {"vendor out 234 value=4660 index=4"}},
        UsbCase{"RegisterWriteAt4_0",
                0x40000,
                8,
                Call::kWriteRegister,
                0,
                1,
                {"bulk-write pipe 2: 2 bytes [1234]"}},
        UsbCase{"SingleReadAt5_1",
                0x50001,
                8,
                Call::kSingleRead,
                4,
                1,
                {"vendor in 236 value=1548 index=0 length=2"}},
        UsbCase{"SingleReadAt5_0",
                0x50000,
                8,
                Call::kSingleRead,
                4,
                1,
                {"vendor out 208 value=2 index=0", "bulk-read pipe 0: 2 bytes"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Reads answer a running byte counter (modulo a prime, so that no block size is a period of it):
// byte i of a run must hold i % 251 wherever the firmware form made it travel.
class UsbDataTest : public DeviceFixture {
 protected:
  // 512 % 251 is 10, so a second block starts with another byte value than the first, and swapped
  // or repeated blocks show up.
  static constexpr std::uint32_t kPeriod = 251;
  void countBytes() {
    driver().script = [this](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      const bool bulk = op.code == kUsbBulkRead;
      const bool shortRead = op.isVendorRequest(237);
      if (!bulk && !shortRead) return std::nullopt;
      // Fills the whole requested length, even where the caller needs less: a 5.2 tail of 88 bytes
      // receives 512.
      for (std::uint32_t i = 0; i < op.outLength; ++i)
        op.out[i] = static_cast<std::uint8_t>(next_++ % kPeriod);
      return platform::driverSuccess(op.outLength);
    };
  }
  std::uint32_t next_ = 0;
};

struct ReadDataCase {
  std::uint32_t firmware;
  int32_t words;
};

class UsbReadDataTest : public UsbDataTest, public ::testing::WithParamInterface<ReadDataCase> {};

TEST_P(UsbReadDataTest, EveryByteLandsInItsPlaceAndNothingPastTheRun) {
  openDravik(8, GetParam().firmware);
  countBytes();
  const auto count = static_cast<std::size_t>(GetParam().words);
  // One extra word behind the run acts as a guard. With 300 words at 5.2 the driver delivers 1024
  // bytes for a run of 600, so a tail block copied whole would overwrite it.
  std::vector<uint16_t> words(count + 1, 0xEEEE);
  ASSERT_EQ(record()->readWords(record(), 4, GetParam().words, words.data()), KORAX_SUCCESS);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
  for (std::size_t i = 0; i < count * 2; ++i) ASSERT_EQ(bytes[i], i % kPeriod) << i;
  EXPECT_EQ(words[count], 0xEEEE) << "wrote past the run";
}

INSTANTIATE_TEST_SUITE_P(Firmware, UsbReadDataTest,
                         ::testing::Values(ReadDataCase{0x50001, 300},  // tail by its own bytes
                                           ReadDataCase{0x50002, 300},  // tail cut from a block
                                           ReadDataCase{0x50003, 276},  // tail by request 237
                                           ReadDataCase{0x60000, 1}, ReadDataCase{0x60000, 50000},
                                           ReadDataCase{0x60000, 65536 + 20}));

struct WriteDataCase {
  std::uint32_t firmware;
  int32_t port;
};

class UsbWriteDataTest : public DeviceFixture,
                         public ::testing::WithParamInterface<WriteDataCase> {};

TEST_P(UsbWriteDataTest, TheBulkWritesCarryTheWholeRunInOrder) {
  openDravik(8, GetParam().firmware);
  std::vector<std::uint8_t> sent;
  driver().script = [&sent](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.code == kUsbBulkWrite) sent.insert(sent.end(), op.out, op.out + op.outLength);
    return std::nullopt;
  };
  std::vector<uint16_t> words(1000);
  // Word i holds i, so a block sent twice or out of order changes the result.
  std::iota(words.begin(), words.end(), std::uint16_t{0});
  ASSERT_EQ(record()->writeWords(record(), GetParam().port, 1000, words.data()), KORAX_SUCCESS);
  // Has to stop the test on a mismatch: the comparison below reads sent.size() bytes from words,
  // which holds 2000.
  ASSERT_EQ(sent.size(), 2000u);
  EXPECT_EQ(std::memcmp(sent.data(), words.data(), sent.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, UsbWriteDataTest,
                         ::testing::Values(WriteDataCase{0x40000, 0}, WriteDataCase{0x50000, 0},
                                           WriteDataCase{0x50005, 4}, WriteDataCase{0x50006, 4}));

TEST_F(UsbDataTest, ATailBlockNeedsToBringOnlyTheTailBytes) {
  openDravik(8, 0x50002);
  driver().script = [](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.code != kUsbBulkRead) return std::nullopt;
    std::fill_n(op.out, op.outLength, std::uint8_t{0x11});
    // 44 words are 88 bytes. At 5.2 the read asks for a 512-byte block, and 88 returned bytes are
    // enough. A bulk read of another length gets a count of 0, so the test also fixes the form of
    // the request.
    return platform::driverSuccess(op.outLength == 512 && op.out != nullptr ? 88 : 0);
  };
  std::vector<uint16_t> words(44, 0);
  EXPECT_EQ(record()->readWords(record(), 4, 44, words.data()), KORAX_SUCCESS);
  EXPECT_EQ(words.back(), 0x1111);
}

TEST_F(UsbDataTest, ShortBulkReadIsAReadFailure) {
  openDravik(8, 0x60000);
  driver().script = [](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    // Unlike the tail block at 5.2, this read asks for exactly the 2000 bytes it needs, so 1000
    // are too few.
    if (op.code == kUsbBulkRead) return platform::driverSuccess(op.outLength / 2);
    return std::nullopt;
  };
  std::vector<uint16_t> words(1000);
  EXPECT_EQ(record()->readWords(record(), 4, 1000, words.data()), KORAX_ERROR_DRIVER_READ);
}

struct UsbFailureCase {
  std::uint32_t firmware;
  bool read;
  int32_t port;
  // Counted from 0, starting after the open, so operationsSent is failAt + 1 when nothing follows
  // the failure.
  int failAt;  // index of the driver operation that fails
  int32_t status;
  std::size_t operationsSent;
};

class UsbFailureTest : public DeviceFixture,
                       public ::testing::WithParamInterface<UsbFailureCase> {};

TEST_P(UsbFailureTest, StopsAtTheFailingTransfer) {
  const UsbFailureCase& c = GetParam();
  openDravik(8, c.firmware);
  int seen = 0;
  driver().script = [&](const sim::Operation&) -> std::optional<platform::DriverResult> {
    if (seen++ == c.failAt) return platform::driverFailure(31);
    return std::nullopt;
  };
  std::vector<uint16_t> words(1000);
  const int32_t status = c.read ? record()->readWords(record(), c.port, 1000, words.data())
                                : record()->writeWords(record(), c.port, 1000, words.data());
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(static_cast<std::size_t>(seen), c.operationsSent);
}

// A 1000-word command write at 5.0 is six operations: request 233, three full blocks, the 464-byte
// rest, request 233. Failing at 2 stops after the second block without the closing request;
// failing at 5 shows that the closing request counts too. The 5.1 read alternates request 208 and
// bulk read, so 3 is the second block's data.
INSTANTIATE_TEST_SUITE_P(
    Firmware, UsbFailureTest,
    ::testing::Values(UsbFailureCase{0x50000, false, 0, 0, KORAX_ERROR_DRIVER_WRITE, 1},
                      UsbFailureCase{0x50000, false, 0, 2, KORAX_ERROR_DRIVER_WRITE, 3},
                      UsbFailureCase{0x50000, false, 0, 5, KORAX_ERROR_DRIVER_WRITE, 6},
                      UsbFailureCase{0x60000, true, 4, 0, KORAX_ERROR_DRIVER_READ, 1},
                      UsbFailureCase{0x50001, true, 4, 3, KORAX_ERROR_DRIVER_READ, 4}));

struct RegisterFailureCase {
  std::uint32_t firmware;
  Call call;
  int32_t status;
};

class RegisterFailureTest : public DeviceFixture,
                            public ::testing::WithParamInterface<RegisterFailureCase> {};

TEST_P(RegisterFailureTest, ReportsItsCodeAndLeavesTheCallersWordAlone) {
  const RegisterFailureCase& c = GetParam();
  openDravik(8, c.firmware);
  driver().script = [](const sim::Operation&) -> std::optional<platform::DriverResult> {
    return platform::driverFailure(31);
  };
  uint16_t word = 0x5555;
  int32_t value = 0x5555;
  int32_t status = -1;
  if (c.call == Call::kWriteRegister) status = writeRegister(record(), 0, 0x1234);
  if (c.call == Call::kSingleRead) status = KORAX_SingleReadROM4(record(), &word);
  if (c.call == Call::kRead) status = readRegister(record(), 4, &value);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(word, 0x5555);
  EXPECT_EQ(value, 0x5555);
}

// The two single reads differ: at 5.1 a failing request 236 reports the write status, at 5.0 a
// failing request 208 reports the read status.
INSTANTIATE_TEST_SUITE_P(
    Firmware, RegisterFailureTest,
    ::testing::Values(RegisterFailureCase{0x50000, Call::kWriteRegister, KORAX_ERROR_DRIVER_WRITE},
                      RegisterFailureCase{0x50001, Call::kSingleRead, KORAX_ERROR_DRIVER_WRITE},
                      RegisterFailureCase{0x50000, Call::kSingleRead, KORAX_ERROR_DRIVER_READ},
                      RegisterFailureCase{0x60000, Call::kRead, KORAX_ERROR_DRIVER_READ}));

TEST_F(DeviceFixture, SingleReadByRequest236TakesTheFirstByteAsTheLowOne) {
  openDravik(8, 0x50001);
  driver().script = [](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (!op.isVendorRequest(236)) return std::nullopt;
    op.out[0] = 0x34;
    op.out[1] = 0x12;
    return platform::driverSuccess(2);
  };
  uint16_t word = 0;
  EXPECT_EQ(KORAX_SingleReadROM4(record(), &word), KORAX_SUCCESS);
  EXPECT_EQ(word, 0x1234);
}

// ---- Ready wait and delays ----

TEST_F(DeviceFixture, WaitReadyTimesOutAfter1000MillisecondsOfDeviceTime) {
  openPci();
  // Replaces the usual answer 0x0800 with a word that lacks that bit, so the wait can end by
  // timeout alone.
  driver().readWord = 0x0000;
  const std::uint64_t start = clock().nowMicroseconds();
  EXPECT_EQ(waitReady(record()), KORAX_ERROR_READY_TIMEOUT);
  EXPECT_GE(elapsedMicroseconds(start), 999'000u);  // the tick counter counts whole milliseconds
  EXPECT_LT(elapsedMicroseconds(start), 1'001'000u);
  // The wait writes 0x1002 to the command port once, then polls the data port. Equal reads fold
  // into one line with a count, which the test leaves open.
  const auto lines = trace();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "write 0: 1002");
  EXPECT_EQ(lines[1], "select 4");
  EXPECT_THAT(lines[2], ::testing::StartsWith("read 4: 1 word x "));
}

TEST_F(DeviceFixture, WaitReadyReturnsAtTheFirstReadyWord) {
  openPci();
  int reads = 0;
  driver().script = [&](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.kind != sim::Operation::Kind::kRead) return std::nullopt;
    // The two words differ in 0x0800 alone, the bit that means ready. The first two reads lack it
    // and the third has it; exactly three reads show that the wait stops at once.
    const std::uint16_t word = ++reads < 3 ? 0x03C0 : 0x0BC0;
    std::memcpy(op.out, &word, 2);
    return platform::driverSuccess(2);
  };
  EXPECT_EQ(waitReady(record()), KORAX_SUCCESS);
  EXPECT_EQ(reads, 3);
}

// Only the value 1 means ready: 2 is refused like 0. A failing request gets a status of its own,
// and one request settles the matter, with no polling as on the PCI card.
struct DravikReadyCase {
  std::optional<std::uint8_t> answer;  // empty: the request fails
  int32_t status;
};

class DravikReadyTest : public DeviceFixture,
                        public ::testing::WithParamInterface<DravikReadyCase> {};

TEST_P(DravikReadyTest, AsksTheFirmwareWithRequest210) {
  openDravik(8, 0x60000);
  const auto answer = GetParam().answer;
  driver().script = [answer](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (!op.isVendorRequest(210)) return std::nullopt;
    if (!answer) return platform::driverFailure(31);
    op.out[0] = *answer;
    return platform::driverSuccess(1);
  };
  EXPECT_EQ(waitReady(record()), GetParam().status);
  EXPECT_THAT(trace(), ElementsAre(::testing::StartsWith("vendor in 210 ")));
}

INSTANTIATE_TEST_SUITE_P(Answers, DravikReadyTest,
                         ::testing::Values(DravikReadyCase{1, KORAX_SUCCESS},
                                           DravikReadyCase{0, KORAX_ERROR_READY_TIMEOUT},
                                           DravikReadyCase{2, KORAX_ERROR_READY_TIMEOUT},
                                           DravikReadyCase{std::nullopt,
                                                           KORAX_ERROR_DRAVIK_COMMUNICATION}));

TEST_F(DeviceFixture, SpinReadsTheDataPortOncePer048Microseconds) {
  openPci();
  // Whole steps of 0.48 microseconds are counted and the rest dropped: 5 / 0.48 = 10.4 gives 10
  // reads, 1 / 0.48 = 2.08 gives 2, and 0 gives none.
  const std::pair<int32_t, const char*> cases[] = {
      {5, "read 4: 1 word x 10"}, {1, "read 4: 1 word x 2"}, {0, nullptr}};
  int32_t word = 0;
  // Selects port 4 beforehand; otherwise the first case would show a select line in its trace.
  ASSERT_EQ(readRegister(record(), 4, &word), KORAX_SUCCESS);
  for (const auto& [microseconds, line] : cases) {
    clearTrace();
    EXPECT_EQ(spinMicroseconds(record(), microseconds), KORAX_SUCCESS);
    if (line != nullptr)
      EXPECT_THAT(trace(), ElementsAre(line));
    else
      EXPECT_THAT(trace(), IsEmpty());
  }
}

TEST_F(DeviceFixture, SleepRoundsUpToWholeMilliseconds) {
  for (const std::uint32_t platformId : {platform::kPlatformNt, platform::kPlatformWin32s}) {
    config().platformId = platformId;
    install();
    // 1001 microseconds need 2 milliseconds, as 1 would be too short; a negative time returns
    // without any delay.
    const std::pair<int32_t, std::uint64_t> cases[] = {
        {0, 0}, {1, 1000}, {1000, 1000}, {1001, 2000}, {-5000, 0}};
    for (const auto& [microseconds, expected] : cases) {
      const std::uint64_t start = clock().nowMicroseconds();
      sleepAtLeastMicroseconds(microseconds);
      EXPECT_EQ(elapsedMicroseconds(start), expected) << microseconds;
    }
  }
}

}  // namespace
}  // namespace korax::testing
