// Stop and reset in one call, and the combined set-up in its two forms: request 230 with its
// flags and packet, or the set-up operations one after the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "acquisition/run_control_wire.h"
#include "korax.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---- KORAX_StopAndInitialize ----

TEST_F(RunControlWire, StopAndResetIsOneRequestFromFirmware2_4) {
  openDravik(8, 0x20004);
  // A nonzero input mode control adds 0x000C to the stop word as well, so the request carries
  // 0x200C, decimal 8204, instead of 0x2000, decimal 8192.
  record()->inputModeControl = 1;
  // Counts other than 0, so that the reset's clearing of them can be seen.
  record()->fifoReadCount = 7;
  record()->fifoWriteCount = 9;
  ASSERT_EQ(KORAX_StopAndInitialize(record(), 1, 1), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre("vendor in 229 value=8204 index=0 length=1"));
  EXPECT_EQ(record()->fifoIsReset, 1);
  EXPECT_EQ(record()->fifoReadCount, 0);
  EXPECT_EQ(record()->fifoWriteCount, 0);
}

// The record says "reset" before the request goes out, and keeps saying it when the request fails.
TEST_F(RunControlWire, StopAndResetRequestUpdatesTheRecordFirst) {
  openDravik(8, 0x70000);
  // The request itself gets through and only its answer is bad, which gives the time-out status;
  // the failed driver call further down gives the communication status.
  driver().acknowledgement = 0;
  record()->fifoReadCount = 7;
  EXPECT_EQ(KORAX_StopAndInitialize(record(), 1, 1), KORAX_ERROR_READY_TIMEOUT);
  EXPECT_EQ(record()->fifoIsReset, 1);
  EXPECT_EQ(record()->fifoReadCount, 0);
  watch();
  failRequest(229);
  // The flag already says "reset" from the first call, yet the request goes out and can fail,
  // because a stop is asked for too.
  EXPECT_EQ(KORAX_StopAndInitialize(record(), 1, 1), KORAX_ERROR_DRAVIK_COMMUNICATION);
}

// The stop and the reset are joined in request 229 only when both are asked for and the firmware
// is 2.4 or later. Otherwise each has its own request, 212 for the stop and 222 for the reset,
// with the stop first.
struct StopResetCase {
  const char* name;
  std::int32_t firmware;  // 0: the PCI card
  // Any nonzero value in these two asks for the step, as the 7 and -1 of the last row show.
  std::int32_t stop;
  std::int32_t initialize;
  // The flag before the call. At 1 it makes a reset on its own unnecessary, but it does not hold
  // back request 229, since the stop must still reach the device.
  std::int32_t fifoIsReset;
  std::vector<const char*> trace;
};

class StopAndInitializeTest : public RunControlWire,
                              public ::testing::WithParamInterface<StopResetCase> {};

TEST_P(StopAndInitializeTest, TakesTheStepsItsFlagsAsk) {
  const StopResetCase& c = GetParam();
  openOn(c.firmware);
  record()->fifoIsReset = c.fifoIsReset;
  ASSERT_EQ(KORAX_StopAndInitialize(record(), c.stop, c.initialize), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAreArray(c.trace));
  // The flag ends at 1 whether the reset was sent now or skipped as already done. Rows without a
  // reset make no claim about it.
  if (c.initialize != 0) {
    EXPECT_EQ(record()->fifoIsReset, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, StopAndInitializeTest,
                         ::testing::Values(
                             // Only the reset, after a reset: nothing to do.
                             StopResetCase{"ResetAfterReset", 0x70000, 0, 1, 1, {}},
                             StopResetCase{"Neither", 0x70000, 0, 0, 0, {}},
                             StopResetCase{"StopOnlyOnNewFirmware",
                                           0x70000,
                                           1,
                                           0,
                                           0,
                                           {"vendor in 212 value=8192 index=0 length=1"}},
                             StopResetCase{"BothBelow2_4",
                                           0x20003,
                                           1,
                                           1,
                                           0,
                                           {"vendor in 212 value=8192 index=0 length=1",
                                            "vendor out 222 value=8192 index=0"}},
                             StopResetCase{"BothFrom2_4AfterReset",
                                           0x20004,
                                           7,
                                           -1,
                                           1,
                                           {"vendor in 229 value=8192 index=0 length=1"}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RunControlWire, StopAndInitializeOnThePciCardStopsThenResets) {
  openPci();
  watch();
  ASSERT_EQ(KORAX_StopAndInitialize(record(), 1, 1), KORAX_SUCCESS);
  // The ready wait, seen as its status select 0x1002, comes before the stop word and before the
  // first reset word; 0x4003 follows 0x4000 directly.
  EXPECT_THAT(commandWords(true), ElementsAre(0x1002, 0x2000, 0x1002, 0x4000, 0x4003));
  EXPECT_EQ(record()->fifoIsReset, 1);
}

TEST_F(RunControlWire, StopAndInitializeEndsAtAFailedStop) {
  // Firmware 2.3 forces the two-request form, the one in which a stop can fail before the reset is
  // sent.
  openDravik(8, 0x20003);
  watch();
  failRequest(212);
  record()->fifoReadCount = 5;
  EXPECT_EQ(KORAX_StopAndInitialize(record(), 1, 1), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_THAT(trace(), ElementsAre("vendor in 212 value=8192 index=0 length=1 -> fail 31"));
  EXPECT_EQ(record()->fifoReadCount, 5) << "no reset after the failed stop";
}

// ---- KORAX_SetupAcquisition, one request ----

constexpr std::int32_t kFiveEntries[] = {0x0801, 0x0802, 0x0803, 0x0804, 0x3800};

// Request 230 on the wire: its value is flags x 256 + the number of entries sent, its index the
// stop word. The packet starts with four 16-bit words, low byte first: interval, configuration,
// start mode and run. After them come two bytes for each entry of the sequence, so its length is 8
// + 2 x entries.
class SetupRequestTest : public RunControlWire {
 protected:
  void SetUp() override {
    // The lowest firmware that has request 230.
    openDravik(8, 0x20004);
    // The ready light is part of the configuration word, so the bytes expected for a changed mode
    // depend on it.
    record()->readyLight = 1;
    watch();
    keepDataOf(230);
  }
  // Puts `entries` into the record's cache as the sequence last sent.
  void cached(const std::vector<std::int32_t>& entries, std::int32_t interval, std::int32_t mode) {
    record()->sequenceLength = static_cast<std::int32_t>(entries.size());
    // The copy is unchecked: the entries must fit the record's sequenceCache.
    std::copy(entries.begin(), entries.end(), record()->sequenceCache);
    record()->samplingInterval = interval;
    record()->samplingMode = mode;
  }
};

// The worked example: an unchanged sequence of five sends no entries but keeps their room.
TEST_F(SetupRequestTest, UnchangedSequenceOfFiveSendsEighteenBytesWithoutEntries) {
  cached({std::begin(kFiveEntries), std::end(kFiveEntries)}, 100, 0);
  // With the flag at 0 the reset is really due, which puts 0x02 among the flags.
  record()->fifoIsReset = 0;
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 1, 1, 5, kFiveEntries, 100, 0, 1, 1, 0, 1, 99),
            KORAX_SUCCESS);
  // Flags: stop, reset, start (the interval is unchanged): 0x0B.
  EXPECT_THAT(trace(), ElementsAre("vendor out 230 value=2816 index=8192 length=18"));
  // The interval 100 is in the packet although its flag is not set, and the configuration word is
  // 0 because the mode has not changed. Start mode 0x4007 and run word 0x2002 follow, then ten
  // zero bytes as room for five entries: 8 + 2 x 5 = 18. The last argument, 99, does not appear.
  EXPECT_THAT(sentData(), ElementsAre(ElementsAre(100, 0, 0, 0, 0x07, 0x40, 0x02, 0x20, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0)));
  // The reset in the same request would leave 1; the start counts as coming after it and clears
  // the flag.
  EXPECT_EQ(record()->fifoIsReset, 0) << "started";
}

TEST_F(SetupRequestTest, NewSequenceIsPackedAndCachedAndTheIntervalResent) {
  // The cached interval equals the one passed below, so only the new sequence can be the reason
  // for sending it again.
  cached({0x0801}, 0x1234, 0);
  // This adds 0x000C to the stop word and to the run word: index 8204 is 0x200C, and the packet
  // holds 0x200D.
  record()->inputModeControl = 1;
  const std::int32_t entries[] = {0x12340801, 0x3800};
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 0, 0, 2, entries, 0x1234, 1, 0, 0, 1, 0, 0),
            KORAX_SUCCESS);
  // Flags: interval only (0x04), two entries; the stop word carries the input-mode bits.
  EXPECT_THAT(trace(), ElementsAre("vendor out 230 value=1026 index=8204 length=12"));
  // The mode changed: configuration word 0x2019 (ready light, sampling mode).
  EXPECT_THAT(sentData(), ElementsAre(ElementsAre(0x34, 0x12, 0x19, 0x20, 0x01, 0x40, 0x0D, 0x20,
                                                  0x01, 0x08, 0x00, 0x38)));
  EXPECT_EQ(record()->sequenceLength, 2);
  // The cache keeps all 32 bits of an entry while the packet carries only the lower 16: 0x12340801
  // goes out as 01 08.
  EXPECT_EQ(record()->sequenceCache[0], 0x12340801u);
  EXPECT_EQ(record()->samplingMode, 1);
  EXPECT_EQ(record()->samplingInterval, 0x1234);
}

// The flags are stop 0x01, reset 0x02, interval 0x04 and start 0x08, so a call that needs all four
// has the value 0x0F x 256 = 0x0F00.
struct FlagCase {
  const char* name;
  std::int32_t stop;
  std::int32_t initialize;
  // The flag before the call: at 1 the reset asked for is left out of the request, as in
  // "ResetAlreadyDone".
  std::int32_t fifoIsReset;
  // Sent with its flag only if it is positive and differs from the cached 50. Both 0 and -5 mean
  // that no interval is given.
  std::int32_t interval;
  std::int32_t start;
  std::uint16_t value;  // flags x 256 + k
  // A reset leaves 1, but a start in the same call brings it back to 0, as in "StartAfterReset".
  std::int32_t fifoIsResetAfter;
  // Stays at 50 unless a new interval was sent, so 0 or a negative argument never gets into the
  // record.
  std::int32_t samplingIntervalAfter;
};

class SetupFlagTest : public SetupRequestTest, public ::testing::WithParamInterface<FlagCase> {};

// The cache holds the sequence and the interval 50, so k is 0 throughout.
TEST_P(SetupFlagTest, FlagsFollowTheArgumentsAndTheRecord) {
  const FlagCase& c = GetParam();
  cached({std::begin(kFiveEntries), std::end(kFiveEntries)}, 50, 0);
  record()->fifoIsReset = c.fifoIsReset;
  // Any count but 0 will do; it shows below whether the reset was carried out.
  record()->fifoReadCount = 3;
  ASSERT_EQ(KORAX_SetupAcquisition(record(), c.stop, c.initialize, 5, kFiveEntries, c.interval, 0,
                                   c.start, 0, 1, 0, 0),
            KORAX_SUCCESS);
  // The trace prints the value in decimal: 0x0A00 for reset and start appears as 2560.
  EXPECT_THAT(trace(), ElementsAre("vendor out 230 value=" + std::to_string(c.value) +
                                   " index=8192 length=18"));
  EXPECT_EQ(record()->fifoIsReset, c.fifoIsResetAfter);
  EXPECT_EQ(record()->samplingInterval, c.samplingIntervalAfter);
  // The count is cleared along with the reset flag 0x02 of the request, not merely because a reset
  // was asked for: "ResetAlreadyDone" keeps its 3.
  EXPECT_EQ(record()->fifoReadCount, (c.value & 0x0200) != 0 ? 0 : 3);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, SetupFlagTest,
    ::testing::Values(FlagCase{"Nothing", 0, 0, 0, 50, 0, 0x0000, 0, 50},
                      FlagCase{"Stop", 5, 0, 0, 50, 0, 0x0100, 0, 50},
                      FlagCase{"Reset", 0, 1, 0, 50, 0, 0x0200, 1, 50},
                      FlagCase{"ResetAlreadyDone", 0, 1, 1, 50, 0, 0x0000, 1, 50},
                      FlagCase{"NewInterval", 0, 0, 0, 51, 0, 0x0400, 0, 51},
                      FlagCase{"NoInterval", 0, 0, 0, 0, 0, 0x0000, 0, 50},
                      FlagCase{"NegativeInterval", 0, 0, 0, -5, 0, 0x0000, 0, 50},
                      FlagCase{"StartAfterReset", 0, 1, 0, 50, 1, 0x0A00, 0, 50},
                      FlagCase{"Everything", 1, 1, 0, 60, 1, 0x0F00, 0, 60}),
    [](const auto& param) { return std::string(param.param.name); });

// The caches are updated before the request goes out and stay so when it fails.
TEST_F(SetupRequestTest, RecordUpdatesStayWhenTheRequestFails) {
  failRequest(230);
  // With -1 in the record, mode 0 is a change that the record has to take over.
  record()->samplingMode = -1;
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 0, 1, 5, kFiveEntries, 70, 0, 0, 0, 0, 0, 0),
            KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(record()->sequenceLength, 5);
  EXPECT_EQ(record()->samplingInterval, 70);
  EXPECT_EQ(record()->samplingMode, 0);
  // No start is asked for, so nothing clears the flag that the reset has set.
  EXPECT_EQ(record()->fifoIsReset, 1);
}

// A sequence loaded without an interval leaves the device's interval register holding the last
// entry (the entries pass through the same latch): the record must not claim the old interval.
TEST_F(SetupRequestTest, NewSequenceWithoutAnIntervalForgetsTheIntervalSent) {
  cached({0x0801}, 40, 0);
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 0, 0, 5, kFiveEntries, 0, 0, 0, 0, 0, 0, 0),
            KORAX_SUCCESS);
  // Value 5 is no flags and five entries; the interval flag 0x04 would have made it 0x0405,
  // decimal 1029.
  EXPECT_THAT(trace(), ElementsAre("vendor out 230 value=5 index=8192 length=18"));
  // With 0 in the record, the next positive interval counts as new and is sent, even if it is 40
  // again.
  EXPECT_EQ(record()->samplingInterval, 0);
}

TEST_F(SetupRequestTest, SequenceLengthWithoutEntriesGives28AndSendsNothing) {
  cached({0x0801}, 40, 0);
  // Stop, reset, a new interval and a new mode are all asked for, so a check made too late would
  // show in the trace or in the record.
  EXPECT_EQ(KORAX_SetupAcquisition(record(), 1, 1, 3, nullptr, 10, 1, 1, 0, 0, 0, 0),
            KORAX_ERROR_WRITE_LENGTH);
  EXPECT_THAT(trace(), IsEmpty());
  // The record still describes what the device was last sent, because the refusal comes before any
  // cache is touched.
  EXPECT_EQ(record()->sequenceLength, 1);
  EXPECT_EQ(record()->samplingMode, 0);
  EXPECT_EQ(record()->samplingInterval, 40);
}

// ---- The form chosen ----

struct FormCase {
  const char* name;
  std::int32_t firmware;
  std::int32_t sequenceLength;
  bool oneRequest;
};

class SetupFormTest : public RunControlWire, public ::testing::WithParamInterface<FormCase> {};

// The packet has to stay below 64 bytes: 27 entries make 8 + 2 x 27 = 62 and fit, while 28 make
// exactly 64 and go step by step.
TEST_P(SetupFormTest, OneRequestOnlyBelow64BytesFromFirmware2_4) {
  const FormCase& c = GetParam();
  openOn(c.firmware);
  // A negative length must not reach the vector's size, where it would turn into a huge unsigned
  // number; the call itself gets it unchanged and takes it as no sequence.
  std::vector<std::int32_t> entries(std::max(c.sequenceLength, 0));
  std::iota(entries.begin(), entries.end(), 0x0800);
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 0, 0, c.sequenceLength, entries.data(), 10, 0, 0, 0, 0,
                                   0, 0),
            KORAX_SUCCESS);
  const std::vector<std::string> lines = trace();
  // The whole set-up must be this one line; a further request after 230 would mean that a step was
  // also sent separately.
  const bool sawSetupRequest =
      !lines.empty() && lines.front().starts_with("vendor out 230") && lines.size() == 1;
  EXPECT_EQ(sawSetupRequest, c.oneRequest);
}

INSTANTIATE_TEST_SUITE_P(Forms, SetupFormTest,
                         ::testing::Values(FormCase{"Pci", 0, 1, false},
                                           FormCase{"Below2_4", 0x20003, 1, false},
                                           FormCase{"At2_4", 0x20004, 1, true},
                                           FormCase{"At7_0", 0x70000, 1, true},
                                           FormCase{"NoSequence", 0x20004, 0, true},
                                           FormCase{"NegativeLength", 0x20004, -3, true},
                                           FormCase{"TwentySevenEntries", 0x20004, 27, true},
                                           FormCase{"TwentyEightEntries", 0x20004, 28, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- KORAX_SetupAcquisition, step by step ----

TEST_F(RunControlWire, StepByStepOnThePciCardStopsResetsLoadsSetsTheIntervalAndStarts) {
  openPci();
  record()->readyLight = 1;
  watch();
  const std::int32_t entries[] = {0x3800};
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 1, 1, 1, entries, 0x0004, 1, 1, 1, 0, 1, 0),
            KORAX_SUCCESS);
  // Numbers go out in groups of four bits, lowest first. Entry 0x3800 becomes 0x2040, 0x2050,
  // 0x2068, 0x2073 and is taken over by 0x20B0; interval 4 becomes 0x2044, 0x2050, 0x2060, 0x2070.
  // Both use the same four command groups, so the interval has to follow the entries, or the last
  // entry would stand in its place. The ready waits are left out of this list.
  EXPECT_THAT(commandWords(),
              ElementsAre(0x2000,                                  // stop
                          0x4000, 0x4003,                          // reset
                          0x2000, 0x2081, 0x2090, 0x20A0, 0x2000,  // sequence length
                          0x2040, 0x2050, 0x2068, 0x2073, 0x20B0,  // entry 0x3800
                          0x2044, 0x2050, 0x2060, 0x2070, 0x2019,  // interval, mode
                          0x4007, 0x2002));                        // start
  // The reset had set the flag; the start, as the last step, clears it.
  EXPECT_EQ(record()->fifoIsReset, 0);
}

TEST_F(RunControlWire, StepByStepAppliesTheModeOnlyWithAnInterval) {
  openDravik(8, 0x20003);
  record()->samplingMode = 0;
  // Mode 1 differs from the record's 0, so the missing interval is the only reason why nothing is
  // sent.
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 0, 0, 0, nullptr, 0, 1, 0, 0, 0, 0, 0), KORAX_SUCCESS);
  EXPECT_THAT(trace(), IsEmpty());
  // The device was told nothing, so the record must go on naming the old mode.
  EXPECT_EQ(record()->samplingMode, 0);
}

TEST_F(RunControlWire, StepByStepStartsWithTheAlternativeRequestForBitOne) {
  openDravik(8, 0x20003);
  // A null sequence is accepted because its length is 0. Start flags 2 choose request 226 and keep
  // run code 1, index 0x2001; trigger 1 with outputs on makes the value 0x4003.
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 0, 0, 0, nullptr, 0, 0, 1, 2, 1, 1, 0), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre("vendor in 226 value=16387 index=8193 length=1"));
}

TEST_F(RunControlWire, StepByStepEndsAtTheFirstFailure) {
  openDravik(8, 0x20003);
  watch();
  failRequest(222);  // the reset
  // An interval and a start are asked for too, so the trace would show it if the steps went on
  // after the failed reset.
  EXPECT_EQ(KORAX_SetupAcquisition(record(), 1, 1, 0, nullptr, 8, 0, 1, 0, 0, 0, 0),
            KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_THAT(trace(), ElementsAre("vendor in 212 value=8192 index=0 length=1",
                                   "vendor out 222 value=8192 index=0 -> fail 31"));
}

}  // namespace
}  // namespace korax::testing
