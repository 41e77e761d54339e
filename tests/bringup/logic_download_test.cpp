// The logic download on the wire: words, chunks, pauses and their USB forms, and where a failure
// stops it.
#include "bringup/logic_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bringup/logic_images.h"
#include "wire_fixture.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Four digits are the minimum width and a 16-bit value never needs more, so the text and its
// terminator fit the buffer. Zero padding and lower case have to match the recorded trace: 0x800B
// gives "800b".
std::string hex(std::uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", word);
  return text;
}

// Pause line for expectedLoad, in whole microseconds: 5000 gives "sleep 5000".
std::string sleep(int microseconds) {
  return "sleep " + std::to_string(microseconds);
}

// ---- Shifting bits: words per bit, bit order, chunks ----

struct ShiftCase {
  const char* name;
  // True sends the bytes through shiftDataBits on port 4, false through shiftCommandBits on port
  // 0.
  bool dataPort;
  std::vector<std::uint8_t> bytes;
  // Long runs appear shortened to their first eight words and the word count; the 16-word run of a
  // single data byte is still printed in full.
  std::vector<std::string> trace;
};

class ShiftTest : public WireFixture, public ::testing::WithParamInterface<ShiftCase> {};

// For commands 0x8001 is in every word and 0x0002 is added for a one, so a bit costs one word. For
// data 0x0002 is the bit and 0x0004 the clock, so a bit costs two. A 32-byte chunk is therefore
// 256 command words or 512 data words.
TEST_P(ShiftTest, WritesOneRunPerChunkOf32Bytes) {
  const ShiftCase& c = GetParam();
  openPci();
  const int32_t status = c.dataPort ? shiftDataBits(record(), 0x0002, 0x0004, c.bytes)
                                    : shiftCommandBits(record(), 0x8001, 0x0002, c.bytes);
  EXPECT_EQ(status, KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAreArray(c.trace));
}

// Forty bytes split into 32 and 8, giving 256 and 64 command words or 512 and 128 data words. The
// single one of 0x01 comes out in the first word and that of 0x80 in the last pair, which pins the
// bit order. Empty input succeeds without even selecting port 4.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ShiftTest,
    ::testing::Values(
        ShiftCase{"CommandBitsLeastSignificantFirst",
                  false,
                  {0x01},
                  {"write 0: 8003 8001 8001 8001 8001 8001 8001 8001"}},
        ShiftCase{"DataBitsInPairsWithTheClockSecond",
                  true,
                  {0x80},
                  {"select 4",
                   "write 4: 0000 0004 0000 0004 0000 0004 0000 0004 0000 0004 0000 0004 0000 "
                   "0004 0002 0006"}},
        ShiftCase{"FortyCommandBytesEndInAShortChunk",
                  false,
                  std::vector<std::uint8_t>(40, 0xFF),
                  {"write 0: 8003 8003 8003 8003 8003 8003 8003 8003 ... (256 words)",
                   "write 0: 8003 8003 8003 8003 8003 8003 8003 8003 ... (64 words)"}},
        ShiftCase{"FortyDataBytesEndInAShortChunk",
                  true,
                  std::vector<std::uint8_t>(40, 0x00),
                  {"select 4", "write 4: 0000 0004 0000 0004 0000 0004 0000 0004 ... (512 words)",
                   "write 4: 0000 0004 0000 0004 0000 0004 0000 0004 ... (128 words)"}},
        ShiftCase{"NoCommandBytesWriteNothing", false, {}, {}},
        ShiftCase{"NoDataBytesWriteNothing", true, {}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- The two downloads in every transfer form ----

// An image of one repeated byte, so that every chunk looks the same in the trace. 0xA5 is
// 1, 0, 1, 0, 0, 1, 0, 1 least significant bit first.
template <std::size_t Size>
std::array<std::uint8_t, Size> uniformImage() {
  std::array<std::uint8_t, Size> image;
  image.fill(0xA5);
  return image;
}
// The eight bits of one 0xA5 byte, one word per bit: 8003 for a one, 8001 for a zero.
const std::string kCommandBits = "8003 8001 8003 8001 8001 8003 8001 8003";
// The same eight words cover just the first four bits here (1, 0, 1, 0), because a data bit takes
// two words, the second with 0x0004 added.
const std::string kDataBits = "0002 0006 0000 0004 0002 0006 0000 0004";

enum class Load { kCommand, kData };

struct FormCase {
  const char* name;
  std::int32_t firmware;  // 0: the PCI card
  Load load;
  // Kept as a function because the same register value reads differently in the trace of each
  // transport.
  std::function<std::string(std::uint16_t)> word;  // a single register write
  // Empty except for the PCI data download, which has to select port 4 first.
  std::vector<std::string> opening;                // before the first word
  // Several lines where the transport splits a chunk into blocks or frames it with requests.
  std::vector<std::string> chunk;                  // one full chunk
};

// The download the device expects: words, pauses and chunks, in the transfer form `c` gives.
std::vector<std::string> expectedLoad(const FormCase& c) {
  platform::Trace expected;  // collapses repeated lines as the recorded trace does
  auto add = [&expected](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) expected.add(line);
  };
  add(c.opening);
  if (c.load == Load::kCommand) {
    // The command sequence has 10 single words around the chunks. Its pauses are 4 x 5000 before
    // the chunks and 4 x 5000 after them, 40000 microseconds together; the failure and sleep tests
    // below depend on these numbers.
    add({c.word(0x8000)});
    for (int i = 0; i < 2; ++i) add({c.word(0x8008), sleep(5000), c.word(0x8009), sleep(5000)});
    // 252 full chunks of 32 bytes are 8064 bytes. A different image size changes this count and
    // the operation counts below.
    for (int i = 0; i < 252; ++i) add(c.chunk);
    for (int i = 0; i < 4; ++i) add({c.word(0x800B), sleep(5000)});
    add({c.word(0x8009)});
  } else {
    // Two rounds of 10000 + 1000 microseconds make 22000, and no pause follows the chunks.
    for (int i = 0; i < 2; ++i) add({c.word(0x0001), sleep(10000), c.word(0x0000), sleep(1000)});
    // 372 full chunks of 32 bytes are 11904 bytes.
    for (int i = 0; i < 372; ++i) add(c.chunk);
    // Nine words end the data download: this one, then four pairs that raise and drop 0x0004 while
    // 0x0002 stays set.
    add({c.word(0x0002)});
    for (int i = 0; i < 4; ++i) add({c.word(0x0006), c.word(0x0002)});
  }
  return expected.lines();
}

// The port is captured by value because the returned function outlives this call; the two builders
// below do the same.
std::function<std::string(std::uint16_t)> fileWrite(int port) {
  return [port](std::uint16_t w) { return "write " + std::to_string(port) + ": " + hex(w); };
}
// One register word is a transfer of its own, hence the fixed 2 bytes.
std::function<std::string(std::uint16_t)> bulkWrite(int pipe) {
  return [pipe](std::uint16_t w) {
    return "bulk-write pipe " + std::to_string(pipe) + ": 2 bytes [" + hex(w) + "]";
  };
}
// The word is printed in decimal here, not in hex: 0x8000 becomes value=32768. The port travels as
// the index.
std::function<std::string(std::uint16_t)> request234(int port) {
  return [port](std::uint16_t w) {
    return "vendor out 234 value=" + std::to_string(w) + " index=" + std::to_string(port);
  };
}
// A word is two bytes, so `bytes` has to be twice `words`, as in 512 and 256. `bits` holds just
// the first eight words.
std::string bulk(int pipe, int bytes, const std::string& bits, int words) {
  return "bulk-write pipe " + std::to_string(pipe) + ": " + std::to_string(bytes) + " bytes [" +
         bits + " ... (" + std::to_string(words) + " words)]";
}

class FormTest : public WireFixture, public ::testing::WithParamInterface<FormCase> {};

// Both images repeat one byte, so this test checks the form and order of the transfers;
// ImageBitsTest checks the content of real images.
TEST_P(FormTest, SendsTheWordsChunksAndPausesInTheFormOfItsTransport) {
  const FormCase& c = GetParam();
  openOn(c.firmware);
  watch();
  static const auto commandImage = uniformImage<kInterfaceImageBytes>();
  static const auto dataImage = uniformImage<kIsolatedImageBytes>();
  const int32_t status = c.load == Load::kCommand ? loadCommandImage(record(), commandImage)
                                                  : loadDataImage(record(), dataImage);
  EXPECT_EQ(status, KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAreArray(expectedLoad(c)));
}

// Request 233 brackets a command chunk: value 0 before the bulk transfer, value 1 after it.
const std::string kFramedChunkStart = "vendor out 233 value=0 index=0";
const std::string kFramedChunkEnd = "vendor out 233 value=1 index=0";

// Versions carry the major number in the upper 16 bits and the minor in the lower, so 5.6 is
// 0x50006. A data chunk is 32 x 8 x 2 = 512 words or 1024 bytes, which below 5.6 makes two
// 512-byte blocks. Each block covers 16 image bytes, so both start with the same words.
INSTANTIATE_TEST_SUITE_P(
    Transports, FormTest,
    ::testing::Values(
        FormCase{"PciCommand",
                 0,
                 Load::kCommand,
                 fileWrite(0),
                 {},
                 {"write 0: " + kCommandBits + " ... (256 words)"}},
        FormCase{"PciData",
                 0,
                 Load::kData,
                 fileWrite(4),
                 {"select 4"},
                 {"write 4: " + kDataBits + " ... (512 words)"}},
        // Below 5.0 command words go to pipe 2, register words as one-word runs.
        FormCase{"Dravik4_0Command",
                 0x40000,
                 Load::kCommand,
                 bulkWrite(2),
                 {},
                 {bulk(2, 512, kCommandBits, 256)}},
        FormCase{"Dravik4_0Data",
                 0x40000,
                 Load::kData,
                 bulkWrite(1),
                 {},
                 {bulk(1, 512, kDataBits, 256), bulk(1, 512, kDataBits, 256)}},
        // From 5.0 register words are requests and every command chunk has its own frame.
        FormCase{"Dravik5_0Command",
                 0x50000,
                 Load::kCommand,
                 request234(0),
                 {},
                 {kFramedChunkStart, bulk(1, 512, kCommandBits, 256), kFramedChunkEnd}},
        FormCase{"Dravik5_0Data",
                 0x50000,
                 Load::kData,
                 request234(4),
                 {},
                 {bulk(1, 512, kDataBits, 256), bulk(1, 512, kDataBits, 256)}},
        // From 5.6 a data chunk travels whole.
        FormCase{"Dravik5_6Data",
                 0x50006,
                 Load::kData,
                 request234(4),
                 {},
                 {bulk(1, 1024, kDataBits, 512)}},
        FormCase{"Dravik7_0Command",
                 0x70000,
                 Load::kCommand,
                 request234(0),
                 {},
                 {kFramedChunkStart, bulk(1, 512, kCommandBits, 256), kFramedChunkEnd}}),
    [](const auto& param) { return std::string(param.param.name); });

// The driver operations of an initialization's three loads, counted from the trace: the 32-byte
// chunks fix them (252, 372 and 252 image runs) together with the fixed words of each download.
struct CountCase {
  const char* name;
  std::int32_t firmware;  // 0: the PCI card
  // In order: loader image, isolated image, interface image. Pauses are not counted.
  std::array<std::uint64_t, 3> operations;
};

class OperationCountTest : public WireFixture, public ::testing::WithParamInterface<CountCase> {};

// The three loads share one open device on purpose. The data load leaves port 4 selected on the
// PCI card, so the command load after it needs one more select than the first: 263 against 262.
TEST_P(OperationCountTest, EachLoadTakesTheOperationsItsChunksFix) {
  const CountCase& c = GetParam();
  openOn(c.firmware);
  std::array<std::uint64_t, 3> counted{};
  ASSERT_EQ(loadCommandImage(record(), loaderImage), KORAX_SUCCESS);
  counted[0] = operationsTraced();
  // Clearing between loads makes each count start from zero; the selected port is device state and
  // survives it.
  clearTrace();
  ASSERT_EQ(loadDataImage(record(), isolatedImageStandard), KORAX_SUCCESS);
  counted[1] = operationsTraced();
  clearTrace();
  ASSERT_EQ(loadCommandImage(record(), interfaceImage1M), KORAX_SUCCESS);
  counted[2] = operationsTraced();
  EXPECT_EQ(counted, c.operations);
}

// The Dravik needs no select. Below 5.6 data takes 13 + 2 x 372 = 757 operations, from 5.6 on 13 +
// 372 = 385. A framed command chunk takes three, so 10 + 3 x 252 = 766.
INSTANTIATE_TEST_SUITE_P(
    Transports, OperationCountTest,
    ::testing::Values(
        // 10 words + 252 runs; 1 select + 13 words + 372 runs; 1 select + 10 words + 252 runs.
        CountCase{"Pci", 0, {262, 386, 263}},
        // Data chunks of 1024 bytes go as two 512-byte blocks.
        CountCase{"Dravik4_0", 0x40000, {262, 757, 262}},
        // Each command chunk is framed by two requests.
        CountCase{"Dravik5_0", 0x50000, {766, 757, 766}},
        CountCase{"Dravik5_6", 0x50006, {766, 385, 766}}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- The image's own bits, on the PCI card ----

// The runs a download must write for `image`, computed here bit by bit.
std::vector<std::vector<std::uint16_t>> expectedRuns(std::span<const std::uint8_t> image,
                                                     Load load) {
  std::vector<std::vector<std::uint16_t>> runs;
  for (std::size_t i = 0; i < image.size(); ++i) {
    // Index 0 also opens a run, so runs.back() is valid from the first bit on; an empty image
    // gives no runs.
    if (i % 32 == 0) runs.emplace_back();
    for (int bit = 0; bit < 8; ++bit) {
      // Least significant bit first, the order the shift functions use.
      const bool one = ((image[i] >> bit) & 1) == 1;
      if (load == Load::kCommand) {
        runs.back().push_back(one ? 0x8003 : 0x8001);
      } else {
        // The data bit is the same in both words of a pair; just 0x0004 changes, from clear to
        // set.
        runs.back().push_back(one ? 0x0002 : 0x0000);
        runs.back().push_back(one ? 0x0006 : 0x0004);
      }
    }
  }
  return runs;
}

struct ImageCase {
  const char* name;
  // Carries no length. The test derives the size from `load`, so an image listed with the wrong
  // kind of load would be read with the wrong size.
  const std::uint8_t* image;
  Load load;
};

class ImageBitsTest : public WireFixture, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageBitsTest, EveryBitOfTheImageReachesItsPortInOrder) {
  const ImageCase& c = GetParam();
  openPci();
  watch();
  const bool command = c.load == Load::kCommand;
  const std::span<const std::uint8_t> image(c.image,
                                            command ? kInterfaceImageBytes : kIsolatedImageBytes);
  ASSERT_EQ(command ? loadCommandImage(record(), InterfaceImage(image))
                    : loadDataImage(record(), IsolatedImage(image)),
            KORAX_SUCCESS);
  std::vector<std::vector<std::uint16_t>> sent;
  for (const Run& run : runs) {
    EXPECT_EQ(run.port, command ? 0 : 4);
    // Single words are the fixed words around the chunks. Even a one-byte chunk has at least eight
    // words, so this test cannot drop image data.
    if (run.words.size() > 1) sent.push_back(run.words);
  }
  // Compared as a plain bool, so a mismatch does not print the thousands of words on both sides.
  EXPECT_TRUE(sent == expectedRuns(image, c.load));
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageBitsTest,
    ::testing::Values(ImageCase{"Loader", loaderImage, Load::kCommand},
                      ImageCase{"Interface256K", interfaceImage256K, Load::kCommand},
                      ImageCase{"Interface1M", interfaceImage1M, Load::kCommand},
                      ImageCase{"RomProgrammer", romProgrammerImage, Load::kCommand},
                      ImageCase{"IsolatedStandard", isolatedImageStandard, Load::kData},
                      ImageCase{"IsolatedPhaseShift", isolatedImagePhaseShift, Load::kData},
                      ImageCase{"IsolatedDynamicClamp", isolatedImageDynamicClamp, Load::kData}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- Failures: the download ends at the failing transfer ----

struct FailureCase {
  const char* name;
  Load load;
  int failAt;  // the driver operation that fails, from 0
  // A failed port select has its own status, different from that of a failed write.
  int32_t status;
  std::uint64_t paused;  // microseconds slept before the call returned
};

class LoadFailureTest : public WireFixture, public ::testing::WithParamInterface<FailureCase> {};

// The failing operation is traced too, hence failAt + 1: a failure at 130 leaves 131 operations.
// The exact comparison of the elapsed time works because pauses alone advance the clock, not
// transfers.
TEST_P(LoadFailureTest, StopsAtOnceWithTheTransportsStatus) {
  const FailureCase& c = GetParam();
  openPci();
  const std::uint64_t start = clock().nowMicroseconds();
  watch(c.failAt);
  const int32_t status = c.load == Load::kCommand ? loadCommandImage(record(), loaderImage)
                                                  : loadDataImage(record(), isolatedImageStandard);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(operationsTraced(), static_cast<std::uint64_t>(c.failAt) + 1) << "went on after it";
  EXPECT_EQ(elapsedMicroseconds(start), c.paused);
}

// The pauses follow from the position. Operation 4 comes after three pauses of 5000, so 15000;
// operation 260 after the first 20000 and three more, so 35000. In the data download operation 3
// follows one round of 10000 + 1000, so 11000.
INSTANTIATE_TEST_SUITE_P(
    Operations, LoadFailureTest,
    ::testing::Values(
        // Command download: 0 opening word, 1-4 reset and release, 5-256 chunks, 257-260 start-up,
        // 261 the closing release.
        FailureCase{"OpeningWord", Load::kCommand, 0, KORAX_ERROR_DRIVER_WRITE, 0},
        FailureCase{"FirstReset", Load::kCommand, 1, KORAX_ERROR_DRIVER_WRITE, 0},
        FailureCase{"SecondRelease", Load::kCommand, 4, KORAX_ERROR_DRIVER_WRITE, 15000},
        FailureCase{"FirstChunk", Load::kCommand, 5, KORAX_ERROR_DRIVER_WRITE, 20000},
        FailureCase{"MiddleChunk", Load::kCommand, 130, KORAX_ERROR_DRIVER_WRITE, 20000},
        FailureCase{"LastStartupWord", Load::kCommand, 260, KORAX_ERROR_DRIVER_WRITE, 35000},
        FailureCase{"ClosingRelease", Load::kCommand, 261, KORAX_ERROR_DRIVER_WRITE, 40000},
        // Data download: 0 select, 1-4 reset and idle, 5-376 chunks, 377-385 start-up words.
        FailureCase{"DataSelect", Load::kData, 0, KORAX_ERROR_SELECT_PORT, 0},
        FailureCase{"SecondIsolatedReset", Load::kData, 3, KORAX_ERROR_DRIVER_WRITE, 11000},
        FailureCase{"LastDataChunk", Load::kData, 376, KORAX_ERROR_DRIVER_WRITE, 22000},
        FailureCase{"LastDataWord", Load::kData, 385, KORAX_ERROR_DRIVER_WRITE, 22000}),
    [](const auto& param) { return std::string(param.param.name); });

// The start time is not taken again between the loads, so the second figure is the sum 40000 +
// 22000. Frames and split blocks on USB add no time.
TEST_F(WireFixture, AFullLoadSleepsAsLongAsItsPausesAndNoLonger) {
  openDravik(8, 0x50000);
  const std::uint64_t start = clock().nowMicroseconds();
  ASSERT_EQ(loadCommandImage(record(), loaderImage), KORAX_SUCCESS);
  EXPECT_EQ(elapsedMicroseconds(start), 40000u);
  ASSERT_EQ(loadDataImage(record(), isolatedImageStandard), KORAX_SUCCESS);
  EXPECT_EQ(elapsedMicroseconds(start), 62000u);
}

}  // namespace
}  // namespace korax::testing
