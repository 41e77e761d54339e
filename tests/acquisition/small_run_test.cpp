// The small run on the wire: request 231 with its packet and the bulk read of pipe 5, or the
// step-by-step run whose polling loop ends at the target, on an overflow or after the time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/run_control_wire.h"
#include "common/little_endian.h"
#include "korax.h"
#include "sim/position_counter.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The stop and reset at the end of a step-by-step run; its index is left by the set-up request.
const std::string kStopAndReset = "vendor in 229 value=8192 index=8192 length=1";

class SmallRunFixture : public RunControlWire {
 protected:
  // The polling loop needs the clock to move: every driver call costs 5 µs.
  SmallRunFixture() { config().driverCallMicroseconds = 5; }

  // The trace without the pauses that the driver calls' cost shows.
  std::vector<std::string> operations() const {
    std::vector<std::string> lines = trace();
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("sleep "); });
    return lines;
  }

  // A Dravik as initialization leaves it: ready light on, the mode to be sent, the FIFO reset.
  void openInitialized(std::int32_t firmware, std::int32_t fifoSize) {
    openOn(firmware);
    record()->fifoSize = fifoSize;
    record()->readyLight = 1;
    record()->samplingMode = -1;
  }
};

struct TargetCase {
  std::int32_t fifoSize;
  std::int32_t inputCount;
  std::int32_t outputCount;
};

class SmallRunRequestTest : public SmallRunFixture,
                            public ::testing::WithParamInterface<TargetCase> {};

// The counter states of the target (the longer block + 3) and the next position, in the table of
// the FIFO fitted; the model's counters are the reference.
TEST_P(SmallRunRequestTest, PacketCarriesTheCounterStatesOfTheTarget) {
  const TargetCase& c = GetParam();
  openInitialized(0x20005, c.fifoSize);
  watch();
  keepDataOf(231);
  std::vector<std::uint16_t> outputs(c.outputCount, 0x1234);
  std::vector<std::uint16_t> inputs(c.inputCount);
  ASSERT_EQ(KORAX_SmallRun(record(), 0, nullptr, 4, 0, c.outputCount, outputs.data(), c.inputCount,
                           inputs.data(), 0, 0),
            KORAX_SUCCESS);
  ASSERT_EQ(sentData().size(), 1u);
  const int bits = sim::positionCounterBits(static_cast<std::uint32_t>(c.fifoSize));
  const auto target = static_cast<std::uint32_t>(std::max(c.inputCount, c.outputCount) + 3);
  EXPECT_EQ(loadLittleEndian16(&sentData()[0][10]), sim::counterState(bits, target));
  EXPECT_EQ(loadLittleEndian16(&sentData()[0][12]), sim::counterState(bits, target + 1));
}

INSTANTIATE_TEST_SUITE_P(Targets, SmallRunRequestTest,
                         ::testing::Values(TargetCase{0x40000, 2, 2}, TargetCase{0x100000, 2, 2},
                                           TargetCase{0x40000, 31, 0}, TargetCase{0x100000, 0, 24},
                                           TargetCase{0x100000, 0, 0}, TargetCase{0x40000, 7, 9}));

struct SelfTestCase {
  std::int32_t fifoSize;
  std::uint8_t states[4];  // offsets 10 to 13
};

class SelfTestPacketTest : public SmallRunFixture,
                           public ::testing::WithParamInterface<SelfTestCase> {};

// Initialization's self-test: the outputs and the inputs share one buffer. The packet takes the
// outputs before the bulk read fills the buffer with the inputs.
TEST_P(SelfTestPacketTest, SelfTestIsOneRequestAndOneBulkRead) {
  const SelfTestCase& c = GetParam();
  openInitialized(0x20005, c.fifoSize);
  watch();
  keepDataOf(231);
  answer = [keep = answer](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.kind == sim::Operation::Kind::kControl && op.code == kUsbBulkRead) {
      const std::uint8_t input[] = {0x11, 0x22, 0x33, 0x44};
      std::memcpy(op.out, input, sizeof input);
      return platform::driverSuccess(sizeof input);
    }
    return keep(op);
  };
  const std::int32_t sequence[] = {0x3800};
  std::uint16_t words[2] = {0x2000, 0x4000};
  ASSERT_EQ(KORAX_SmallRun(record(), 1, sequence, 4, 0, 2, words, 2, words, 0, 0), KORAX_SUCCESS);
  // Flags: reset (the FIFO was not reset) and interval: 0x06; one entry.
  EXPECT_THAT(operations(), ElementsAre("vendor out 231 value=1537 index=8192 length=20",
                                        "bulk-read pipe 5: 4 bytes"));
  EXPECT_THAT(sentData(),
              ElementsAre(ElementsAre(0x04, 0x00, 0x11, 0x20, 0x07, 0x40, 0x01, 0x20, 2, 2,
                                      c.states[0], c.states[1], c.states[2], c.states[3], 0x00,
                                      0x38, 0x00, 0x20, 0x00, 0x40)));
  EXPECT_THAT(words, ElementsAre(0x2211, 0x4433));
  EXPECT_EQ(record()->sequenceLength, 1);
  EXPECT_EQ(record()->samplingInterval, 4);
  EXPECT_EQ(record()->samplingMode, 0);
  EXPECT_EQ(record()->fifoIsReset, 1);
  EXPECT_EQ(record()->fifoReadCount, 0);
  EXPECT_EQ(record()->fifoWriteCount, 0);
}

// Position 5 and 6: 0x108 and 0x084 in the 9-bit counters, 0x010 and 0x008 in the 10-bit ones.
INSTANTIATE_TEST_SUITE_P(FifoSizes, SelfTestPacketTest,
                         ::testing::Values(SelfTestCase{0x40000, {0x08, 0x01, 0x84, 0x00}},
                                           SelfTestCase{0x100000, {0x10, 0x00, 0x08, 0x00}}));

TEST_F(SmallRunFixture, SecondRunWithTheSameSequenceSendsNoResetAndNoEntries) {
  openInitialized(0x70000, 0x100000);
  const std::int32_t sequence[] = {0x3800};
  std::uint16_t words[2] = {0x2000, 0x4000};
  ASSERT_EQ(KORAX_SmallRun(record(), 1, sequence, 4, 0, 2, words, 2, words, 0, 0), KORAX_SUCCESS);
  clearTrace();
  watch();
  keepDataOf(231);
  ASSERT_EQ(KORAX_SmallRun(record(), 1, sequence, 0, 0, 1, words, 0, words, 1, 1), KORAX_SUCCESS);
  // No flags at all: the FIFO is reset and no interval is given; the run word has run code 2, the
  // start mode no internal trigger. No input, no bulk read. The buffer holds the first run's input
  // (the recording driver's fill word 0x0800), the output now.
  EXPECT_THAT(operations(), ElementsAre("vendor out 231 value=0 index=8192 length=18"));
  EXPECT_THAT(sentData()[0], ElementsAre(0x00, 0x00, 0x00, 0x00, 0x03, 0x40, 0x02, 0x20, 1, 0, 0x20,
                                         0x00, 0x10, 0x00, 0x00, 0x08, 0x00, 0x00));
}

TEST_F(SmallRunFixture, SmallRunFailuresGive35And13) {
  openInitialized(0x20005, 0x100000);
  watch();
  failRequest(231);
  std::uint16_t words[2] = {};
  EXPECT_EQ(KORAX_SmallRun(record(), 0, nullptr, 4, 0, 0, words, 2, words, 0, 0),
            KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(record()->fifoIsReset, 1) << "the record is updated before the request";
  answer = [](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.kind == sim::Operation::Kind::kControl && op.code == kUsbBulkRead)
      return platform::driverSuccess(2);  // one word short
    return std::nullopt;
  };
  EXPECT_EQ(KORAX_SmallRun(record(), 0, nullptr, 4, 0, 0, words, 2, words, 0, 0),
            KORAX_ERROR_DRIVER_READ);
}

struct MissingBufferCase {
  std::int32_t firmware;
  bool entries;
  bool outputs;
  bool inputs;
  std::int32_t status;
};

class MissingBufferTest : public SmallRunFixture,
                          public ::testing::WithParamInterface<MissingBufferCase> {};

// A count without its buffer is refused before anything is sent, in either form.
TEST_P(MissingBufferTest, RefusedBeforeAnythingIsSent) {
  const MissingBufferCase& c = GetParam();
  openInitialized(c.firmware, 0x100000);
  const std::int32_t sequence[] = {0x0801};
  std::uint16_t words[2] = {};
  EXPECT_EQ(KORAX_SmallRun(record(), 1, c.entries ? sequence : nullptr, 4, 0, 2,
                           c.outputs ? words : nullptr, 2, c.inputs ? words : nullptr, 0, 0),
            c.status);
  EXPECT_THAT(trace(), ::testing::IsEmpty());
  EXPECT_EQ(record()->fifoIsReset, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, MissingBufferTest,
    ::testing::Values(MissingBufferCase{0x70000, false, true, true, KORAX_ERROR_WRITE_LENGTH},
                      MissingBufferCase{0x70000, true, false, true, KORAX_ERROR_WRITE_LENGTH},
                      MissingBufferCase{0x70000, true, true, false, KORAX_ERROR_READ_LENGTH},
                      MissingBufferCase{0, false, true, true, KORAX_ERROR_WRITE_LENGTH},
                      MissingBufferCase{0, true, true, false, KORAX_ERROR_READ_LENGTH}));

struct UnreachableCase {
  const char* name;
  std::int32_t firmware;
  std::int32_t fifoSize;
  std::int32_t outputCount;
  std::int32_t inputCount;
  std::int32_t status;
};

class UnreachableTargetTest : public SmallRunFixture,
                              public ::testing::WithParamInterface<UnreachableCase> {};

// The FIFO holds at most fifoSize - 1 samples to read, so a block of fifoSize - 3 or more never
// reaches its target (the block + 3): refused at once in every form, before anything is sent.
TEST_P(UnreachableTargetTest, IsRefusedBeforeAnythingIsSent) {
  const UnreachableCase& c = GetParam();
  openInitialized(c.firmware, c.fifoSize);
  std::vector<std::uint16_t> outputs(c.outputCount);
  std::vector<std::uint16_t> inputs(c.inputCount);
  EXPECT_EQ(KORAX_SmallRun(record(), 0, nullptr, 4, 0, c.outputCount, outputs.data(), c.inputCount,
                           inputs.data(), 0, 0),
            c.status);
  if (c.status == KORAX_ERROR_READ_LENGTH) {
    EXPECT_THAT(trace(), ::testing::IsEmpty());
    EXPECT_EQ(record()->fifoIsReset, 0);
  } else {
    EXPECT_THAT(trace(), ::testing::Not(::testing::IsEmpty()));
  }
}

// A FIFO of 16 samples, which no device has, lets the counts fit the single request.
INSTANTIATE_TEST_SUITE_P(
    Counts, UnreachableTargetTest,
    ::testing::Values(
        UnreachableCase{"PciInputs", 0, 0x40000, 0, 0x40000 - 3, KORAX_ERROR_READ_LENGTH},
        UnreachableCase{"PciOutputs", 0, 0x100000, 0x100000 - 3, 2, KORAX_ERROR_READ_LENGTH},
        UnreachableCase{"StepByStepInputs", 0x20004, 0x100000, 2, 0x100000 - 3,
                        KORAX_ERROR_READ_LENGTH},
        UnreachableCase{"StepByStepOutputs", 0x70000, 0x40000, 0x40000, 0, KORAX_ERROR_READ_LENGTH},
        UnreachableCase{"OneRequestInputs", 0x70000, 16, 0, 13, KORAX_ERROR_READ_LENGTH},
        UnreachableCase{"OneRequestOutputs", 0x70000, 16, 13, 0, KORAX_ERROR_READ_LENGTH},
        UnreachableCase{"OneRequestLongestReachable", 0x70000, 16, 12, 12, KORAX_SUCCESS}),
    caseName);

// ---- The form chosen ----

struct FormCase {
  const char* name;
  std::int32_t firmware;
  std::int32_t sequenceLength;
  std::int32_t outputCount;
  std::int32_t inputCount;
  bool oneRequest;
};

class SmallRunFormTest : public SmallRunFixture, public ::testing::WithParamInterface<FormCase> {};

TEST_P(SmallRunFormTest, OneRequestOnlyWhenEverythingFits) {
  const FormCase& c = GetParam();
  openInitialized(c.firmware, 0x100000);
  std::vector<std::int32_t> sequence(std::max(c.sequenceLength, 0), 0x0801);
  std::vector<std::uint16_t> outputs(std::max(c.outputCount, 0));
  std::vector<std::uint16_t> inputs(std::max(c.inputCount, 0) + 1);
  KORAX_SmallRun(record(), c.sequenceLength, sequence.data(), 4, 0, c.outputCount, outputs.data(),
                 c.inputCount, inputs.data(), 0, 0);
  const std::vector<std::string> lines = operations();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().starts_with("vendor out 231"), c.oneRequest) << lines.front();
}

INSTANTIATE_TEST_SUITE_P(Forms, SmallRunFormTest,
                         ::testing::Values(FormCase{"Pci", 0, 1, 2, 2, false},
                                           FormCase{"Below2_5", 0x20004, 1, 2, 2, false},
                                           FormCase{"At2_5", 0x20005, 1, 2, 2, true},
                                           FormCase{"TwentyFourWords", 0x20005, 10, 14, 2, true},
                                           FormCase{"TwentyFiveWords", 0x20005, 10, 15, 2, false},
                                           FormCase{"ThirtyOneInputs", 0x70000, 1, 2, 31, true},
                                           FormCase{"ThirtyTwoInputs", 0x70000, 1, 2, 32, false},
                                           FormCase{"NegativeCounts", 0x70000, -1, -5, -7, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- The polling loop of the step-by-step form ----

// A Dravik below firmware 2.5 whose FIFO position (request 217) follows a script of the clock.
class PollingTest : public SmallRunFixture {
 protected:
  void SetUp() override {
    config().driverCallMicroseconds = 200;  // fewer polls for the same time
    openInitialized(0x20004, 0x100000);
    watch();
    answer = [this](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      const std::uint64_t now = clock().nowMicroseconds();
      if (op.isVendorRequest(230)) started = now;
      if (op.isVendorRequest(229)) stoppedAt = now;
      if (!op.isVendorRequest(217)) return std::nullopt;
      if (failQuery) return platform::driverFailure(31);
      const std::uint32_t at = started ? position(now - *started) : 0;
      if (at != lastPosition) changedAt = now;
      lastPosition = at;
      const std::uint32_t raw = sim::encodePosition(0x100000, at);
      storeLittleEndian16(op.out, static_cast<std::uint16_t>(raw));
      storeLittleEndian16(op.out + 2, static_cast<std::uint16_t>(0x0800 | overflow | raw >> 16));
      return platform::driverSuccess(4);
    };
  }

  std::int32_t run(std::int32_t interval, std::int32_t inputCount) {
    std::vector<std::uint16_t> inputs(inputCount);
    return KORAX_SmallRun(record(), 0, nullptr, interval, 0, 0, nullptr, inputCount, inputs.data(),
                          0, 0);
  }

  std::function<std::uint32_t(std::uint64_t)> position;  // by microseconds since the start
  std::optional<std::uint64_t> started;
  std::optional<std::uint64_t> stoppedAt;
  std::uint64_t changedAt = 0;
  std::uint32_t lastPosition = 0;
  std::uint16_t overflow = 0;
  bool failQuery = false;
};

// A run that keeps progressing never times out, however long it takes: one sample every 50 ms
// against a time-out of 60 ms, 35 samples in 1.75 s.
TEST_F(PollingTest, SlowRunThatKeepsProgressingDoesNotTimeOut) {
  position = [](std::uint64_t since) { return static_cast<std::uint32_t>(since / 50'000); };
  ASSERT_EQ(run(4, 32), KORAX_SUCCESS);
  EXPECT_GT(*stoppedAt - *started, 35 * 50'000u);
}

struct TimeOutCase {
  std::int32_t interval;
  std::uint64_t limitMicroseconds;  // interval x 1.25 + 55 ms
};

class TimeOutTest : public PollingTest, public ::testing::WithParamInterface<TimeOutCase> {};

// The run stands at position 2 of 35: after more than the limit without progress it is stopped
// and reset (request 229) and the run ends with 33; the ticks count whole milliseconds.
TEST_P(TimeOutTest, NoProgressForLongerThanTheLimitGives33) {
  const TimeOutCase& c = GetParam();
  position = [](std::uint64_t since) { return since < 1000 ? 0u : 2u; };
  EXPECT_EQ(run(c.interval, 32), KORAX_ERROR_ROM_COMMUNICATION);
  ASSERT_TRUE(stoppedAt.has_value());
  EXPECT_GT(*stoppedAt - changedAt, c.limitMicroseconds);
  EXPECT_LT(*stoppedAt - changedAt, c.limitMicroseconds + 2000);
  EXPECT_EQ(operations().back(), kStopAndReset);
  EXPECT_EQ(record()->fifoIsReset, 1);
}

INSTANTIATE_TEST_SUITE_P(Intervals, TimeOutTest,
                         ::testing::Values(TimeOutCase{4, 60'000}, TimeOutCase{100, 180'000},
                                           TimeOutCase{0, 55'000}, TimeOutCase{-20, 30'000}));

TEST_F(PollingTest, OverflowGives4AfterStopAndReset) {
  position = [](std::uint64_t since) { return static_cast<std::uint32_t>(since / 100); };
  overflow = 0x8000;
  EXPECT_EQ(run(4, 32), KORAX_ERROR_FIFO_OVERFLOW);
  EXPECT_EQ(operations().back(), kStopAndReset);
}

TEST_F(PollingTest, FailedQueryGives4AfterStopAndReset) {
  position = [](std::uint64_t) { return 0u; };
  failQuery = true;
  EXPECT_EQ(run(4, 32), KORAX_ERROR_FIFO_OVERFLOW);
  EXPECT_EQ(operations().back(), kStopAndReset);
}

// The run reached its target: three samples dropped, the inputs read, then the stop and reset.
TEST_F(PollingTest, CompletedRunReadsThreeToDropThenTheInputs) {
  position = [](std::uint64_t since) { return static_cast<std::uint32_t>(since / 10); };
  ASSERT_EQ(run(4, 40), KORAX_SUCCESS);
  const std::vector<std::string> lines = operations();
  std::vector<std::string> reads;
  for (const std::string& line : lines)
    if (line.starts_with("bulk-read")) reads.push_back(line);
  EXPECT_THAT(reads, ElementsAre("bulk-read pipe 0: 6 bytes", "bulk-read pipe 0: 80 bytes"));
  EXPECT_EQ(lines.back(), kStopAndReset);
}

}  // namespace
}  // namespace korax::testing
