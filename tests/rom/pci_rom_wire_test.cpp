// The PCI card ROM's command sequences, identification and serial number, word by word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bringup/wire_fixture.h"
#include "korax.h"
#include "rom/pci_rom.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;

// Pins the driver traffic of the PCI ROM code by running it against a fixture and comparing what
// went over the wire. A test opens a device, calls watch(), and only then makes the call under
// test, so the trace holds nothing from the opening. Tests that need ROM contents set answer,
// which supplies the result of reads and returns nullopt for other operations. trace() gives the
// operations as text; NoReadBackTest uses runs instead, which keeps the port and words of the
// writes.
struct CommandCase {
  PciRomCommand kind;
  const char* word;
  bool waits;
};

class PciRomCommandTest : public WireFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PciRomCommandTest, WritesTheJedecSequenceAndWaitsAfterIdentificationCommands) {
  openPci();
  watch();
  const std::uint64_t start = clock().nowMicroseconds();
  EXPECT_EQ(pciRomCommand(record(), GetParam().kind), KORAX_SUCCESS);
  // The 10 us wait rounds up to the platform's millisecond sleep.
  EXPECT_EQ(clock().nowMicroseconds() - start, GetParam().waits ? 1000u : 0u);
  // Each of the three cycles puts the address on port 8 and the data on port 10, with 0x80 in the
  // high byte of the data word, so byte 0xAA travels as 0x80AA. Only the last data word depends on
  // the kind.
  const std::vector<std::string> expected = {
      "select 8", "write 8: 5555", "select 10", "write 10: 80aa",
      "select 8", "write 8: 2aaa", "select 10", "write 10: 8055",
      "select 8", "write 8: 5555", "select 10", std::string("write 10: ") + GetParam().word};
  EXPECT_EQ(trace(), expected);
}

// The cast value 7 matches none of the named kinds listed here; it must send the program word 80a0
// without a wait, as kProgram does.
INSTANTIATE_TEST_SUITE_P(Kinds, PciRomCommandTest,
                         ::testing::Values(CommandCase{PciRomCommand::kProgram, "80a0", false},
                                           CommandCase{PciRomCommand::kIdentifyOn, "8090", true},
                                           CommandCase{PciRomCommand::kIdentifyOff, "80f0", true},
                                           CommandCase{PciRomCommand::kErase, "8080", false},
                                           CommandCase{static_cast<PciRomCommand>(7), "80a0",
                                                       false}));

TEST_F(WireFixture, AFailedUnlockWriteEndsTheCommandWithoutTheWait) {
  openPci();
  watch(1);  // the first address word
  // Operations count from 0: "select 8" is 0 and the write of 5555 is 1. The failed write is
  // traced too, which makes two.
  EXPECT_EQ(pciRomCommand(record(), PciRomCommand::kIdentifyOn), KORAX_ERROR_DRIVER_WRITE);
  EXPECT_EQ(operationsTraced(), 2u);
}

TEST_F(WireFixture, IdentificationReadsByteZeroHighAndByteOneLow) {
  openPci();
  watch();
  int reads = 0;
  answer = [&reads](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.kind != sim::Operation::Kind::kRead) return std::nullopt;
    // Only the low byte of each word counts: 0xBF becomes the high half and 0xB5 the low half,
    // giving 0xBFB5.
    const std::uint16_t word = reads++ == 0 ? 0xFFBF : 0x12B5;  // high bits are not the ROM's
    std::memcpy(op.out, &word, 2);
    return platform::driverSuccess(2);
  };
  uint16_t value = 0;
  EXPECT_EQ(identifyPciRom(record(), &value), KORAX_SUCCESS);
  EXPECT_EQ(value, 0xBFB5);
  EXPECT_EQ(reads, 2);
}

TEST_F(WireFixture, TheSerialNumberIsRomBytesZeroToThreeLittleEndian) {
  openPci();
  watch();
  int reads = 0;
  answer = [&reads](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.kind != sim::Operation::Kind::kRead) return std::nullopt;
    // Byte 0 is the lowest: 0x10 + 0x27 * 256 = 16 + 9984 = 10000. The reverse order would give
    // 0x10270000.
    const std::uint16_t bytes[] = {0x0010, 0x0027, 0x0000, 0x0000};
    std::memcpy(op.out, &bytes[reads++], 2);
    return platform::driverSuccess(2);
  };
  uint32_t serial = 7;
  EXPECT_EQ(KORAX_GetPCISerialNumber(record(), &serial), KORAX_SUCCESS);
  EXPECT_EQ(serial, 10000u);
  EXPECT_THAT(trace(), ElementsAre("select 8", "write 8: 0000", "select 10", "read 10: 1 word",
                                   "select 8", "write 8: 0001", "select 10", "read 10: 1 word",
                                   "select 8", "write 8: 0002", "select 10", "read 10: 1 word",
                                   "select 8", "write 8: 0003", "select 10", "read 10: 1 word"));
}

// The same call takes another path on this device: one request, with no ROM selects or reads. The
// four bytes of 0xC0FFEE01 all differ, so a swapped or lost byte would show.
TEST_F(WireFixture, TheDravikSerialNumberComesFromTheUsbInformationRequest) {
  openDravik(8, 0x70000);
  dravikReports(8, 0x70000, 0xC0FFEE01);
  watch();
  uint32_t serial = 0;
  EXPECT_EQ(KORAX_GetPCISerialNumber(record(), &serial), KORAX_SUCCESS);
  EXPECT_EQ(serial, 0xC0FFEE01u);
  EXPECT_THAT(trace(), ElementsAre(::testing::StartsWith("vendor in 197 ")));
}

TEST_F(WireFixture, AFailedUsbInformationRequestLeavesSerialZero) {
  openDravik(8, 0x70000);
  dravikReports(8, 0x70000, 1234);
  // Fails the very first operation, so the reported 1234 never reaches the caller. Starting from
  // 99 shows that the call itself stores the zero.
  watch(0);
  uint32_t serial = 99;
  EXPECT_EQ(KORAX_GetPCISerialNumber(record(), &serial), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(serial, 0u);
}

TEST_F(WireFixture, ANullSerialPointerIsRefusedWithoutTraffic) {
  openPci();
  watch();
  EXPECT_EQ(KORAX_GetPCISerialNumber(record(), nullptr), KORAX_ERROR_READ_LENGTH);
  EXPECT_EQ(operationsTraced(), 0u);
}

// A ROM that holds what the programming gave it but for one spoiled byte; its identification reads
// 0x0000, which is programmed with the page algorithm. The sector is not read back: the write
// reports success, and after the last programmed byte only the ready poll reads.
class NoReadBackTest : public WireFixture {
 public:
  static constexpr int32_t kSector = 0x3000;

 protected:
  // Notes each read, then answers with the data byte at the address last written. The spoiled
  // address has its lowest bit flipped, so 0x11 reads as 0x10; addresses outside the sector read
  // as 0.
  void answerFromData(int32_t spoiled) {
    answer = [this, spoiled](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      if (op.kind != sim::Operation::Kind::kRead) return std::nullopt;
      const int32_t address = lastAddress();
      // The number of runs at this moment places the read among the writes, for comparison with
      // runsToLastByte().
      reads.push_back({address, runs.size()});
      std::uint16_t word = 0;
      if (address >= kSector && address < kSector + kPciRomSectorBytes)
        word = data[static_cast<std::size_t>(address - kSector)] ^ (address == spoiled ? 1 : 0);
      std::memcpy(op.out, &word, 2);
      return platform::driverSuccess(2);
    };
  }
  // A read does not carry its ROM address, so it is taken from the newest run on the address port.
  // The -1 for no address lies below kSector and therefore reads as 0.
  int32_t lastAddress() const {
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
      if (run->port == kPciRomAddressOffset) return run->words.back();
    return -1;
  }
  // The runs up to and including the last data write of the byte 0x11.
  std::size_t runsToLastByte() const {
    // The test comes before the decrement, so the unsigned index stops at 0 without wrapping. A
    // match at index 3 returns 4, a count that compares directly with runsBefore.
    for (std::size_t i = runs.size(); i-- > 0;)
      if (runs[i].port == kPciRomDataOffset && runs[i].words.back() == 0x8011) return i + 1;
    return 0;
  }

  struct Read {
    int32_t address;
    std::size_t runsBefore;
  };
  std::vector<Read> reads;
  // The single value 0x11 differs from the low byte of the command words, so the newest 0x8011 is
  // the last byte programmed.
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kPciRomSectorBytes, 0x11);
};

TEST_F(NoReadBackTest, ASpoiledByteIsNotSeenAndOnlyTheReadyPollReadsAfterTheLastByte) {
  openPci();
  watch();
  // Spoils the sector's last byte: a read-back would find 0x10 where 0x11 was given, yet the call
  // must report success.
  answerFromData(kSector + kPciRomSectorBytes - 1);
  EXPECT_EQ(KORAX_WritePCIROMSector(record(), kSector, data.data()), KORAX_SUCCESS);
  std::vector<int32_t> after;
  for (const Read& read : reads)
    if (read.runsBefore >= runsToLastByte()) after.push_back(read.address);
  EXPECT_THAT(after, ElementsAre(kSector, kSector)) << "the page poll, then nothing";
}

}  // namespace
}  // namespace korax::testing
