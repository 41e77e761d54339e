// Acquisition set-up on the wire: the words and requests of each operation, the caches that keep
// unchanged values from being sent, and where a failure stops an operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "acquisition/acquisition_setup.h"
#include "acquisition/data_latch.h"
#include "acquisition_wire.h"
#include "korax.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Words = std::vector<std::uint16_t>;

// ---- Nibble words ----

TEST_F(AcquisitionWire, TheDataLatchCarriesTheLow16BitsAndTheLengthTheLow12) {
  openWatched(kPciCard);
  // Each word carries four bits, lowest nibble first, and its third hex digit selects the nibble's
  // place. The low half 0xBA98 therefore becomes 0x2048, 0x2059, 0x206A, 0x207B, and the upper
  // half is dropped.
  ASSERT_EQ(writeDataLatch(record(), 0xFEDCBA98), KORAX_SUCCESS);
  ASSERT_EQ(writeSequenceLength(record(), 0xABC), KORAX_SUCCESS);
  // 4096 is 0x1000, whose low 12 bits are 0, so the three length words carry zeros.
  ASSERT_EQ(writeSequenceLength(record(), 4096), KORAX_SUCCESS);
  EXPECT_THAT(commandWords(), ElementsAre(0x2048, 0x2059, 0x206A, 0x207B, 0x208C, 0x209B, 0x20AA,
                                          0x2080, 0x2090, 0x20A0));
}

TEST_F(AcquisitionWire, EveryNibbleWordWaitsForReady) {
  openWatched(kPciCard);
  ASSERT_EQ(writeSequenceLength(record(), 1), KORAX_SUCCESS);
  // With `true` the list also holds the ready waits, 0x1002. One must stand before each nibble
  // word, not just before the first.
  EXPECT_THAT(commandWords(true), ElementsAre(0x1002, 0x2081, 0x1002, 0x2090, 0x1002, 0x20A0));
}

// ---- Acquisition reset ----

TEST_F(AcquisitionWire, ResetOnThePciCardHoldsTheFifoLogicFor5Microseconds) {
  openWatched(kPciCard);
  // Counts other than 0 make it visible that the reset clears them.
  record()->fifoReadCount = 7;
  record()->fifoWriteCount = 9;
  ASSERT_EQ(KORAX_InitializeAcquisition(record()), KORAX_SUCCESS);
  // The ready wait, 0x4000, ten data-port reads of 0.48 us, 0x4003 without a ready wait.
  EXPECT_THAT(trace(), ElementsAre("write 0: 1002", "select 4", "read 4: 1 word", "select 0",
                                   "write 0: 4000", "select 4", "read 4: 1 word x 10", "select 0",
                                   "write 0: 4003"));
  EXPECT_EQ(record()->fifoReadCount, 0);
  EXPECT_EQ(record()->fifoWriteCount, 0);
  EXPECT_EQ(record()->fifoIsReset, 1);
  clearTrace();
  // The first reset set `fifoIsReset`, and while that flag stands the call returns success without
  // touching the device.
  EXPECT_EQ(KORAX_InitializeAcquisition(record()), KORAX_SUCCESS);
  EXPECT_THAT(trace(), IsEmpty()) << "a reset FIFO is not reset again";
}

// Firmware holds the major version in its upper 16 bits and the minor in its lower ones: 0x20002
// is 2.2. The cases sit on both sides of that limit.
struct ResetCase {
  const char* name;
  std::int32_t firmware;
  bool request;  // request 222, else the reset words
};

class ResetForm : public AcquisitionWire, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetForm, UsesTheRequestFrom2_2) {
  const ResetCase& c = GetParam();
  openWatched(c.firmware);
  ASSERT_EQ(KORAX_InitializeAcquisition(record()), KORAX_SUCCESS);
  if (c.request) {
    // One request replaces both reset words, so the trace must hold nothing else, not even a ready
    // wait.
    EXPECT_THAT(trace(), ElementsAre(vendor("out", 222, kLeftValue, kLeftIndex)));
  } else {
    EXPECT_THAT(commandWords(), ElementsAre(0x4000, 0x4003));
  }
  EXPECT_EQ(record()->fifoIsReset, 1);
}

INSTANTIATE_TEST_SUITE_P(Firmware, ResetForm,
                         ::testing::Values(ResetCase{"Pci", kPciCard, false},
                                           ResetCase{"Dravik2_1", 0x20001, false},
                                           ResetCase{"Dravik2_2", 0x20002, true},
                                           ResetCase{"Dravik5_0", 0x50000, true}),
                         caseName);

TEST_F(AcquisitionWire, AFailedResetLeavesTheRecordAsItWas) {
  openOn(0x20002);
  record()->fifoReadCount = 7;
  // The argument is the number of operations that still succeed, so 0 fails the very first. The
  // record must be updated after the device has taken the reset: had the flag been set earlier,
  // the next call would skip a reset that never happened.
  watch(0);
  EXPECT_EQ(KORAX_InitializeAcquisition(record()), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(record()->fifoReadCount, 7);
  EXPECT_EQ(record()->fifoIsReset, 0);
}

// ---- Stop ----

struct StopCase {
  const char* name;
  std::int32_t firmware;
  std::int32_t inputModeControl;
  std::vector<std::string> trace;  // on the Dravik; the PCI card writes the word
  std::uint16_t word;
};

class StopTest : public AcquisitionWire, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, WritesTheStopWordOrSendsRequest212) {
  const StopCase& c = GetParam();
  openWatched(c.firmware);
  // Any value other than 0 selects 0x200C instead of 0x2000; the cases use 1 and -1 to show that
  // the value is not packed as a number.
  record()->inputModeControl = c.inputModeControl;
  record()->fifoWriteCount = 5;
  ASSERT_EQ(KORAX_Stop(record()), KORAX_SUCCESS);
  if (c.firmware == kPciCard)
    EXPECT_THAT(commandWords(), ElementsAre(c.word));
  else
    EXPECT_THAT(trace(), ElementsAreArray(c.trace));
  EXPECT_EQ(record()->fifoWriteCount, 5) << "the counts stay until the next reset";
}

// Request 212 carries the stop word as its value and reads one byte back, the acknowledgement.
INSTANTIATE_TEST_SUITE_P(
    Forms, StopTest,
    ::testing::Values(
        StopCase{"Pci", kPciCard, 0, {}, 0x2000},
        StopCase{"PciInputModeControl", kPciCard, 1, {}, 0x200C},
        StopCase{"Dravik", 0x20000, 0, {vendor("in", 212, 0x2000, 0xA5A5, 1)}, 0},
        StopCase{"DravikInputModeControl", 0x70000, -1, {vendor("in", 212, 0x200C, 0xA5A5, 1)}, 0}),
    caseName);

TEST_F(AcquisitionWire, AStopThatTheDravikDoesNotAcknowledgeGives24) {
  openOn(0x70000);
  // Here the transfer itself succeeds but the byte it returns is no acknowledgement, which counts
  // as a timeout. Below, the transfer fails and gives the communication error, so the two causes
  // stay distinguishable.
  driver().acknowledgement = 0;
  EXPECT_EQ(KORAX_Stop(record()), KORAX_ERROR_READY_TIMEOUT);
  watch(0);
  EXPECT_EQ(KORAX_Stop(record()), KORAX_ERROR_DRAVIK_COMMUNICATION);
}

// ---- Sequence ----

TEST_F(AcquisitionWire, ASequenceOnThePciCardGoesThroughTheDataLatch) {
  openWatched(kPciCard);
  const std::int32_t entries[] = {0x3800, 0x12345678};
  ASSERT_EQ(KORAX_SetSequence(record(), 2, entries), KORAX_SUCCESS);
  EXPECT_THAT(commandWords(),
              ElementsAre(0x2000, 0x2082, 0x2090, 0x20A0, 0x2000,    // stop, length, stop
                          0x2040, 0x2050, 0x2068, 0x2073, 0x20B0,    // 0x3800, store
                          0x2048, 0x2057, 0x2066, 0x2075, 0x20B0));  // 0x5678, store
  EXPECT_EQ(record()->sequenceLength, 2);
  // The cache keeps all 32 bits although just 0x5678 went to the device; later comparisons depend
  // on the full value.
  EXPECT_EQ(record()->sequenceCache[1], 0x12345678u);
}

TEST_F(AcquisitionWire, AnUnchangedSequenceIsNotSentAndKeepsTheInterval) {
  openWatched(kPciCard);
  const std::int32_t entries[] = {0x3800, 0x0801};
  ASSERT_EQ(KORAX_SetSequence(record(), 2, entries), KORAX_SUCCESS);
  // The first load left the interval at 0, so 40 is put in by hand. It survives because the
  // comparison with the cache comes before the interval is cleared.
  record()->samplingInterval = 40;
  clearTrace();
  EXPECT_EQ(KORAX_SetSequence(record(), 2, entries), KORAX_SUCCESS);
  EXPECT_THAT(trace(), IsEmpty());
  EXPECT_EQ(record()->samplingInterval, 40);
}

TEST_F(AcquisitionWire, ASequenceThatDiffersOnlyInItsUpperBitsIsSentAgain) {
  openWatched(kPciCard);
  const std::int32_t first[] = {0x3800};
  // The low 16 bits equal those of the first sequence, so the device gets identical words. The
  // comparison uses the full entries and still finds a change.
  const std::int32_t upper[] = {0x10003800};
  ASSERT_EQ(KORAX_SetSequence(record(), 1, first), KORAX_SUCCESS);
  record()->samplingInterval = 40;
  clearTrace();
  ASSERT_EQ(KORAX_SetSequence(record(), 1, upper), KORAX_SUCCESS);
  EXPECT_THAT(commandWords(), ElementsAre(0x2000, 0x2081, 0x2090, 0x20A0, 0x2000, 0x2040, 0x2050,
                                          0x2068, 0x2073, 0x20B0));
  EXPECT_EQ(record()->samplingInterval, 0) << "every load asks for the interval again";
}

TEST_F(AcquisitionWire, ASequenceOf4096EntriesSendsTheLength0) {
  openWatched(kPciCard);
  std::vector<std::int32_t> entries(4096, 0x0800);
  ASSERT_EQ(KORAX_SetSequence(record(), 4096, entries.data()), KORAX_SUCCESS);
  const Words words = commandWords();
  // Stop, three length words and stop make 5; each entry then takes four nibble words and a store
  // word. That is 5 + 4096 x 5 = 20485 words.
  ASSERT_EQ(words.size(), 5u + 4096u * 5u);
  EXPECT_THAT(Words(words.begin(), words.begin() + 5),
              ElementsAre(0x2000, 0x2080, 0x2090, 0x20A0, 0x2000));
  // The record keeps the true length, not the 0 that the 12-bit field carries.
  EXPECT_EQ(record()->sequenceLength, 4096);
}

// `entries` false passes a null pointer, which is refused with a length of 3 but accepted with a
// length of 0.
struct BadSequence {
  const char* name;
  std::int32_t length;
  bool entries;
};

class RefusedSequence : public AcquisitionWire,
                        public ::testing::WithParamInterface<BadSequence> {};

TEST_P(RefusedSequence, Gives28AndChangesNothing) {
  const BadSequence& c = GetParam();
  openWatched(0x70000);
  // An interval other than 0 shows that the arguments are checked before a load clears it; the
  // empty trace shows that they are checked before the stop as well.
  record()->samplingInterval = 40;
  // One entry more than the limit, so that the buffer really covers the longest length passed.
  std::vector<std::int32_t> entries(4097, 1);
  EXPECT_EQ(KORAX_SetSequence(record(), c.length, c.entries ? entries.data() : nullptr),
            KORAX_ERROR_WRITE_LENGTH);
  EXPECT_THAT(trace(), IsEmpty());
  EXPECT_EQ(record()->sequenceLength, 0);
  EXPECT_EQ(record()->samplingInterval, 40);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RefusedSequence,
                         ::testing::Values(BadSequence{"Above4096", 4097, true},
                                           BadSequence{"Negative", -1, true},
                                           BadSequence{"NoEntries", 3, false}),
                         caseName);

TEST_F(AcquisitionWire, AnEmptySequenceAfterAnotherIsSentAndClearsTheInterval) {
  openWatched(kPciCard);
  const std::int32_t entries[] = {0x3800};
  ASSERT_EQ(KORAX_SetSequence(record(), 1, entries), KORAX_SUCCESS);
  record()->samplingInterval = 40;
  clearTrace();
  // The length differs from the cached 1, so this counts as a change: the device is stopped and
  // given the length 0, with no store words after it.
  ASSERT_EQ(KORAX_SetSequence(record(), 0, nullptr), KORAX_SUCCESS);
  EXPECT_THAT(commandWords(), ElementsAre(0x2000, 0x2080, 0x2090, 0x20A0, 0x2000));
  EXPECT_EQ(record()->samplingInterval, 0);
  clearTrace();
  EXPECT_EQ(KORAX_SetSequence(record(), 0, nullptr), KORAX_SUCCESS);
  EXPECT_THAT(trace(), IsEmpty()) << "two empty sequences are equal";
}

TEST_F(AcquisitionWire, AnEmptySequenceOnTheDravikIsOneRequestWithoutData) {
  openWatched(0x20000);
  const std::int32_t entries[] = {0x3800};
  ASSERT_EQ(KORAX_SetSequence(record(), 1, entries), KORAX_SUCCESS);
  clearTrace();
  ASSERT_EQ(KORAX_SetSequence(record(), 0, nullptr), KORAX_SUCCESS);
  // Request 215 takes the number of entries as its value and the stop word as its index. One
  // request thus stops the device and loads the sequence, and with no entries it has no data
  // stage.
  EXPECT_THAT(trace(), ElementsAre(vendor("out", 215, 0, 0x2000)));
}

// Up to 31 entries travel in request 215; from 32 on the Dravik takes the register form too.
struct UsbSequenceCase {
  const char* name;
  std::int32_t length;
  std::int32_t inputModeControl;
  bool request;
};

class UsbSequence : public AcquisitionWire,
                    public ::testing::WithParamInterface<UsbSequenceCase> {};

TEST_P(UsbSequence, UsesOneRequestBelow64Bytes) {
  const UsbSequenceCase& c = GetParam();
  openWatched(0x50000);
  record()->inputModeControl = c.inputModeControl;
  std::vector<std::int32_t> entries(static_cast<std::size_t>(c.length));
  // The entries count up from 0x7FFF1234. Consecutive values reveal a wrong order, and the filled
  // upper half reveals whether it is dropped.
  std::iota(entries.begin(), entries.end(), 0x7FFF0000 + 0x1234);
  keepDataOf(215);
  ASSERT_EQ(KORAX_SetSequence(record(), c.length, entries.data()), KORAX_SUCCESS);
  const std::uint16_t stop = c.inputModeControl != 0 ? 0x200C : 0x2000;
  if (!c.request) {
    // The stops are requests 212 on the Dravik; the length and the entries are register words.
    EXPECT_THAT(sentData(), IsEmpty());
    const Words words = commandWords();
    // For 32 entries this is 3 + 160 = 163 words. The stops are absent from the count because they
    // travel as requests; 32 is 0x020, hence 0x2092 in the middle length word.
    ASSERT_EQ(words.size(), 3u + 5u * static_cast<std::size_t>(c.length));
    EXPECT_THAT(Words(words.begin(), words.begin() + 3), ElementsAre(0x2080, 0x2092, 0x20A0));
    // The value is printed in decimal, 8192 for 0x2000. The closing space keeps a longer number
    // with the same first digits from matching.
    const std::string stopRequest = "vendor in 212 value=" + std::to_string(stop) + " ";
    // One stop before the length and one after it, in the same places as on the PCI card.
    EXPECT_EQ(linesStartingWith(stopRequest), 2);
    return;
  }
  EXPECT_THAT(trace(), ElementsAre(vendor("out", 215, c.length, stop, 2 * c.length)));
  ASSERT_EQ(sentData().size(), 1u);
  std::vector<std::uint8_t> expected;
  for (const std::int32_t entry : entries) {
    expected.push_back(static_cast<std::uint8_t>(entry));
    expected.push_back(static_cast<std::uint8_t>(entry >> 8));
  }
  EXPECT_EQ(sentData()[0], expected) << "the low 16 bits of each entry, little-endian";
}

INSTANTIATE_TEST_SUITE_P(Lengths, UsbSequence,
                         ::testing::Values(UsbSequenceCase{"One", 1, 0, true},
                                           UsbSequenceCase{"ThirtyOne", 31, 1, true},
                                           UsbSequenceCase{"ThirtyTwo", 32, 0, false}),
                         caseName);

TEST_F(AcquisitionWire, ASequenceIsCachedBeforeItIsSent) {
  openOn(0x70000);
  const std::int32_t entries[] = {0x3800, 0x0801};
  watch(0);
  // The cache is filled before the transfer, so it holds these entries even though the request
  // failed. The equal call below matches it and returns success without any operation.
  EXPECT_EQ(KORAX_SetSequence(record(), 2, entries), KORAX_ERROR_DRAVIK_COMMUNICATION);
  clearTrace();
  EXPECT_EQ(KORAX_SetSequence(record(), 2, entries), KORAX_SUCCESS);
  EXPECT_THAT(trace(), IsEmpty());
}

TEST_F(AcquisitionWire, TheRegisterFormStopsAtTheFirstFailure) {
  neverReady();
  openOn(kPciCard);
  const std::int32_t entries[] = {0x3800};
  EXPECT_EQ(KORAX_SetSequence(record(), 1, entries), KORAX_ERROR_READY_TIMEOUT);
  // The ready wait comes before the first stop word. As it times out there, neither the stop nor
  // anything after it is written.
  EXPECT_THAT(commandWords(), IsEmpty());
}

// ---- Sampling interval ----

TEST_F(AcquisitionWire, TheIntervalGoesThroughTheDataLatchWithItsLow16Bits) {
  openWatched(kPciCard);
  // The mode matches the record's, so no configuration word follows the four latch words. The
  // device gets 0x2345, low nibble first, while the record keeps 0x12345.
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), 0x12345, 0), KORAX_SUCCESS);
  EXPECT_THAT(commandWords(), ElementsAre(0x2045, 0x2054, 0x2063, 0x2072));
  EXPECT_EQ(record()->samplingInterval, 0x12345);
}

// A case fills either `words` or `trace`, depending on its firmware; the other list stays empty
// and is not compared.
struct IntervalCase {
  const char* name;
  std::int32_t firmware;
  std::int32_t interval;
  std::int32_t mode;
  std::vector<std::uint16_t> words;  // PCI card
  std::vector<std::string> trace;    // Dravik
};

// From interval 40, mode 0, ready light 1: what a change of either sends.
class IntervalChange : public AcquisitionWire,
                       public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalChange, SendsTheConfigurationWordOnlyWithAChangedMode) {
  const IntervalCase& c = GetParam();
  openOn(c.firmware);
  // The ready light is part of the configuration word, so it must be set before the call: it is
  // the lowest bit of the 0x2019 expected in the mode cases.
  record()->readyLight = 1;
  record()->samplingInterval = 40;
  watch();
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), c.interval, c.mode), KORAX_SUCCESS);
  if (c.firmware == kPciCard)
    EXPECT_THAT(commandWords(), ElementsAreArray(c.words));
  else
    EXPECT_THAT(trace(), ElementsAreArray(c.trace));
  EXPECT_EQ(record()->samplingInterval, c.interval);
  EXPECT_EQ(record()->samplingMode, c.mode);
  clearTrace();
  // The values just stored now match the request, so a repeat must cause no traffic, whichever of
  // the two had changed.
  EXPECT_EQ(KORAX_SetSamplingInterval(record(), c.interval, c.mode), KORAX_SUCCESS);
  EXPECT_THAT(trace(), IsEmpty());
}

// Request 214 always has the interval's low 16 bits as its value; its index is the configuration
// word, or 0 if the mode is unchanged. On the card a changed mode sends the latch words again too,
// even with the interval still 40, which is 0x28: 0x2048, 0x2052, 0x2060, 0x2070, then 0x2019.
INSTANTIATE_TEST_SUITE_P(
    Changes, IntervalChange,
    ::testing::Values(
        IntervalCase{"Unchanged", kPciCard, 40, 0, {}, {}},
        IntervalCase{"IntervalOnly", kPciCard, 41, 0, {0x2049, 0x2052, 0x2060, 0x2070}, {}},
        IntervalCase{"ModeOnly", kPciCard, 40, 1, {0x2048, 0x2052, 0x2060, 0x2070, 0x2019}, {}},
        IntervalCase{"UsbIntervalOnly", 0x20000, 41, 0, {}, {vendor("in", 214, 41, 0, 1)}},
        IntervalCase{"UsbModeOnly", 0x70000, 40, 1, {}, {vendor("in", 214, 40, 0x2019, 1)}},
        IntervalCase{"UsbLow16Bits", 0x70000, 0x12345, 0, {}, {vendor("in", 214, 0x2345, 0, 1)}}),
    caseName);

TEST_F(AcquisitionWire, TheConfigurationWordCarriesEveryFlagOfTheRecord) {
  openOn(kPciCard);
  record()->readyLight = 0;
  record()->inputModeConfig = 1;
  record()->samplingMode = -1;  // as initialization leaves it: counts as set
  watch();
  // The word is 0x2010 plus 1 for the ready light, 2 for `inputModeConfig` and 8 for the sampling
  // mode. With the light off and mode 0 this leaves 0x2012.
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), 0, 0), KORAX_SUCCESS);
  EXPECT_THAT(commandWords(), ElementsAre(0x2040, 0x2050, 0x2060, 0x2070, 0x2012));
  record()->samplingMode = 0;
  clearTrace();
  // A mode other than 0 sets one bit whatever its value: 7 turns 0x2012 into 0x201A and does not
  // spill into the other flags.
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), 0, 7), KORAX_SUCCESS);
  EXPECT_THAT(commandWords(), ElementsAre(0x2040, 0x2050, 0x2060, 0x2070, 0x201A));
}

TEST_F(AcquisitionWire, AnIntervalTheDravikDoesNotAcknowledgeStaysCached) {
  openOn(0x70000);
  // The request succeeds but returns 2, which is refused just as 0 is for a stop. Interval and
  // mode were stored before the answer was judged, so the repeat below finds them unchanged and
  // sends nothing.
  driver().acknowledgement = 2;
  EXPECT_EQ(KORAX_SetSamplingInterval(record(), 40, 1), KORAX_ERROR_READY_TIMEOUT);
  EXPECT_EQ(record()->samplingInterval, 40);
  EXPECT_EQ(record()->samplingMode, 1);
  clearTrace();
  EXPECT_EQ(KORAX_SetSamplingInterval(record(), 40, 1), KORAX_SUCCESS);
  EXPECT_THAT(trace(), IsEmpty());
}

TEST_F(AcquisitionWire, ASequenceLoadMakesTheNextIntervalGoOut) {
  openOn(0x70000);
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), 40, 0), KORAX_SUCCESS);
  const std::int32_t entries[] = {0x3800};
  // Loading the sequence sets the stored interval to 0, so the same 40 counts as a change
  // afterwards. The mode is untouched, which is why the request below has the index 0.
  ASSERT_EQ(KORAX_SetSequence(record(), 1, entries), KORAX_SUCCESS);
  clearTrace();
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), 40, 0), KORAX_SUCCESS);
  EXPECT_THAT(requests(), ElementsAre(vendor("in", 214, 40, 0, 1)));
}

// After a sequence load the data latch holds the last entry, not an interval: an interval of 0
// must reach the device like any other.
TEST_F(AcquisitionWire, AnIntervalOf0AfterASequenceLoadIsSent) {
  for (const std::int32_t firmware : {kPciCard, 0x70000}) {
    SCOPED_TRACE(firmware);
    openOn(firmware);
    ASSERT_EQ(KORAX_SetSamplingInterval(record(), 40, 0), KORAX_SUCCESS);
    const std::int32_t entries[] = {0x3800};
    ASSERT_EQ(KORAX_SetSequence(record(), 1, entries), KORAX_SUCCESS);
    clearTrace();
    // The load also left 0 as the stored interval, the very value asked for here. Comparing the
    // two numbers alone would skip the call, so the load has to be told apart from an interval of
    // 0 already sent.
    ASSERT_EQ(KORAX_SetSamplingInterval(record(), 0, 0), KORAX_SUCCESS);
    if (firmware == kPciCard)
      EXPECT_THAT(commandWords(), ElementsAre(0x2040, 0x2050, 0x2060, 0x2070));
    else
      EXPECT_THAT(requests(), ElementsAre(vendor("in", 214, 0, 0, 1)));
  }
}

// ---- Ranges, trigger mode, digital input mode, bank, DAC shift ----

struct WordsCase {
  // `call` runs one operation on the record it is given, so a single test body serves operations
  // with different arguments.
  const char* name;
  std::function<std::int32_t(DeviceRecord*)> call;
  std::vector<std::uint16_t> words;
};

class SetupWords : public AcquisitionWire, public ::testing::WithParamInterface<WordsCase> {};

// The same words on the PCI card and through the Dravik's register transfers (pipe 2 before 5.0,
// request 234 from it).
TEST_P(SetupWords, AreWrittenEachAfterAReadyWait) {
  for (const std::int32_t firmware : {kPciCard, 0x40000, 0x50000}) {
    SCOPED_TRACE(firmware);
    openOn(firmware);
    // The light adds its bit to the configuration words of the digital input mode cases: 0x2011
    // and 0x2013 rather than 0x2010 and 0x2012.
    record()->readyLight = 1;
    watch();
    ASSERT_EQ(GetParam().call(record()), KORAX_SUCCESS);
    EXPECT_THAT(commandWords(), ElementsAreArray(GetParam().words));
    if (firmware == kPciCard) {
      const Words all = commandWords(true);
      // Waits and words alternate, so each even position must hold the wait 0x1002; the words
      // between them were compared above.
      for (std::size_t i = 0; i < all.size(); i += 2) EXPECT_EQ(all[i], 0x1002) << i;
    } else {
      // On the Dravik request 210 is the ready wait, and there must be exactly one for each word
      // written.
      EXPECT_EQ(linesStartingWith("vendor in 210 "),
                static_cast<std::ptrdiff_t>(GetParam().words.size()));
    }
    KORAX_Close(record());
  }
}

const std::int32_t kZeroRanges[8] = {};
// Each word takes two ranges of two bits, the first in the lower bits. 1 and 2 give 1 + 2 x 4 = 9,
// so 0x20C9; 3 and 0 give 0x20D3; the last pair, 0 and 1, gives 0x20F4.
const std::int32_t kMixedRanges[8] = {1, 2, 3, 0, 0, 0, 0, 1};
// -4 and 4 both end in the bits 00 and 7 ends in 11, so the first pair becomes 0x20C0 and the
// second 0x20D3.
const std::int32_t kOutOfRange[8] = {-4, 4, 7, 0, 0, 0, 0, 0};

// For the trigger modes any value other than 0 counts as on: the first adds 8, the second 4. A
// bank is taken from the lowest bit, so 3 selects bank 1 and 2 selects bank 0. The DAC shift keeps
// two bits, making 2 and 6 equal; its word goes out in bank 1, after which bank 0 is selected
// again. The digital input mode's first flag goes into the configuration word, its second into the
// stop word.
INSTANTIATE_TEST_SUITE_P(
    Operations, SetupWords,
    ::testing::Values(
        WordsCase{"RangesZero",
                  [](DeviceRecord* r) { return KORAX_SetRange(r, kZeroRanges); },
                  {0x20C0, 0x20D0, 0x20E0, 0x20F0}},
        WordsCase{"RangesMixed",
                  [](DeviceRecord* r) { return KORAX_SetRange(r, kMixedRanges); },
                  {0x20C9, 0x20D3, 0x20E0, 0x20F4}},
        // Codes out of 0..3 keep their two bits and cannot reach other words of the group.
        WordsCase{"RangesCutToTwoBits",
                  [](DeviceRecord* r) { return KORAX_SetRange(r, kOutOfRange); },
                  {0x20C0, 0x20D3, 0x20E0, 0x20F0}},
        WordsCase{"TriggerFirst",
                  [](DeviceRecord* r) { return KORAX_SetExternalTriggerMode(r, 1, 0); },
                  {0x2028}},
        WordsCase{"TriggerBoth",
                  [](DeviceRecord* r) { return KORAX_SetExternalTriggerMode(r, 5, 7); },
                  {0x202C}},
        WordsCase{"TriggerNone",
                  [](DeviceRecord* r) { return KORAX_SetExternalTriggerMode(r, 0, 0); },
                  {0x2020}},
        WordsCase{"TriggerSecond",
                  [](DeviceRecord* r) { return KORAX_SetExternalTriggerMode(r, 0, -1); },
                  {0x2024}},
        WordsCase{"DigitalInputModeBoth",
                  [](DeviceRecord* r) { return KORAX_SetDigitalInputMode(r, 1, 1); },
                  {0x2013, 0x200C}},
        WordsCase{"DigitalInputModeNone",
                  [](DeviceRecord* r) { return KORAX_SetDigitalInputMode(r, 0, 0); },
                  {0x2011, 0x2000}},
        WordsCase{"Bank1", [](DeviceRecord* r) { return KORAX_SetBank(r, 3); }, {0x2031}},
        WordsCase{"Bank0", [](DeviceRecord* r) { return KORAX_SetBank(r, 2); }, {0x2030}},
        WordsCase{"DacShift2",
                  [](DeviceRecord* r) { return KORAX_SetDACShift(r, 2); },
                  {0x2031, 0x2002, 0x2030}},
        WordsCase{"DacShift6",
                  [](DeviceRecord* r) { return KORAX_SetDACShift(r, 6); },
                  {0x2031, 0x2002, 0x2030}}),
    caseName);

TEST_F(AcquisitionWire, TheDigitalInputModeIsStoredAlsoWhenItsWordFails) {
  neverReady();
  openOn(kPciCard);
  // Both flags are stored before the first word is tried. Later configuration and stop words are
  // built from them, so they carry the new mode even after this error.
  EXPECT_EQ(KORAX_SetDigitalInputMode(record(), 1, 1), KORAX_ERROR_READY_TIMEOUT);
  EXPECT_EQ(record()->inputModeConfig, 1);
  EXPECT_EQ(record()->inputModeControl, 1);
}

TEST_F(AcquisitionWire, AFailedDacShiftWordLeavesTheDeviceInBank1) {
  openOn(0x50000);  // one request 234 per word, each after a request 210
  watch(3);         // 210, 234 (bank 1), 210, then the shift word fails
  EXPECT_EQ(KORAX_SetDACShift(record(), 1), KORAX_ERROR_DRIVER_WRITE);
  // The operation ends at the failed word, so the closing 0x2030 is not sent. After this error a
  // caller cannot count on bank 0 being selected.
  EXPECT_THAT(commandWords(), ElementsAre(0x2031));
}

TEST_F(AcquisitionWire, ANullRangeTableGives28WithoutAWord) {
  openOn(kPciCard);
  EXPECT_EQ(KORAX_SetRange(record(), nullptr), KORAX_ERROR_WRITE_LENGTH);
  // The pointer is checked before the first ready wait, so even that does not appear in the trace.
  EXPECT_THAT(trace(), IsEmpty());
}

}  // namespace
}  // namespace korax::testing
