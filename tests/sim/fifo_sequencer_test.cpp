// The FIFO, the sequencer and the position counters, driven by the command words the host sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "bringup/logic_images.h"
#include "sim/device_host.h"
#include "sim/position_counter.h"

namespace korax::sim::testing {
namespace {

// The host's decode table: the counter rule gives each state its position.
std::vector<std::uint32_t> decodeTable(int n) {
  // Walks an n-bit shift register from its start state, the top bit alone, and notes at each state
  // how many steps led there. The table has 2^n entries because the walk visits every state,
  // including zero.
  std::vector<std::uint32_t> table(1u << n);
  std::uint32_t s = 1u << (n - 1);
  for (std::uint32_t p = 0; p < table.size(); ++p) {
    table[s] = p;
    std::uint32_t f = (s & 1) ^ ((s >> (n == 10 ? 3 : 4)) & 1);
    // A plain feedback register never leaves zero. Inverting the feedback when the upper bits are
    // all clear puts zero into the cycle: state 1 goes to 0, and 0 goes back to the top bit. Zero
    // is therefore the last position, 1023 for n = 10.
    if ((s >> 1) == 0) f ^= 1;
    s = (s >> 1) + (f << (n - 1));
  }
  return table;
}

std::uint32_t decode(std::uint32_t fifoSamples, std::uint16_t w1, std::uint16_t w2) {
  // Built once and kept, since decode() runs for thousands of positions.
  static const std::vector<std::uint32_t> table9 = decodeTable(9);
  static const std::vector<std::uint32_t> table10 = decodeTable(10);
  // A position is two counters of n bits each: 2 x 9 bits cover 0x40000 samples, 2 x 10 bits cover
  // 0x100000. W1 holds the low 16 bits, which leaves 2 or 4 bits for W2. The mask drops the rest
  // of W2, where status bits such as ready sit.
  const int n = fifoSamples == 0x40000 ? 9 : 10;
  const std::uint32_t m = n == 10 ? 0xF : 0x3;
  const auto& table = n == 10 ? table10 : table9;
  const std::uint32_t raw = ((w2 & m) << 16) | w1;
  // The high counter counts full cycles of the low one. For W1 = 0x0200 and W2 = 0x4, raw is
  // 0x40200: the high state 0x100 is position 1, the low state 0x200 is position 0, and the result
  // is 1 * 1024 + 0 = 1024.
  return (table[raw >> n] << n) + table[raw & ((1u << n) - 1)];
}

struct Encoded {
  std::uint32_t fifo;
  std::uint32_t position;
  std::uint16_t w1;
  std::uint16_t w2;
};

class PositionCounters : public ::testing::TestWithParam<Encoded> {};

TEST_P(PositionCounters, HoldThePositionInTheHostsFormat) {
  const Encoded& e = GetParam();
  const std::uint32_t raw = encodePosition(e.fifo, e.position);
  EXPECT_EQ(raw & 0xFFFF, e.w1);
  // Compared without a mask, so encodePosition() must leave the bits above the counters clear.
  EXPECT_EQ(raw >> 16, e.w2);
}

// The examples sit at the edges: the start state, the first step, the carry into the high counter
// at 1024, and the last position, where both counters are zero.
INSTANTIATE_TEST_SUITE_P(
    Examples, PositionCounters,
    ::testing::Values(Encoded{0x100000, 0, 0x0200, 0x8}, Encoded{0x100000, 1, 0x0100, 0x8},
                      Encoded{0x100000, 1024, 0x0200, 0x4}, Encoded{0x100000, 1048575, 0, 0},
                      Encoded{0x40000, 0, 0x0100, 0x2}, Encoded{0x40000, 1, 0x0080, 0x2},
                      Encoded{0x40000, 262143, 0, 0}));

TEST(PositionCountersEverywhere, DecodeBackToEveryPosition) {
  for (std::uint32_t fifo : {0x40000u, 0x100000u}) {
    // Samples every 97th position. Because 97 is odd, its multiples still run through all 512 or
    // 1024 values of the low counter.
    for (std::uint32_t position = 0; position < fifo; position += 97) {
      const std::uint32_t raw = encodePosition(fifo, position);
      ASSERT_EQ(decode(fifo, raw & 0xFFFF, static_cast<std::uint16_t>(raw >> 16)), position);
    }
  }
}

// An acquisition through the PCI driver, on the 256K or 1M interface logic.
class Acquisition : public VirtualDeviceTest {
 protected:
  // Builds a fresh device, loads its logic, opens the host and leaves the sequencer reset but not
  // started. The interval is latched after the sequence because the entries pass through the same
  // latch; the other way round the last entry would become the interval. It may be called again
  // within a test, which replaces device and host.
  void start(std::uint32_t fifo, std::vector<std::uint16_t> sequence, std::uint16_t interval,
             bool externalTriggerPresent = true) {
    VirtualDeviceOptions options;
    options.fifoSamples = fifo;
    options.externalTriggerPresent = externalTriggerPresent;
    create(options);
    configureInterface(
        device().board(),
        fifo == 0x40000 ? std::span(interfaceImage256K) : std::span(interfaceImage1M), *clock_);
    host_ = std::make_unique<PciHost>(open("\\\\.\\KORAX"), clock_.get());
    sequenceWords(sequence);
    latch(interval);
    // 0x4000 followed by 0x4003 is the reset used throughout: position, overflow and over-read
    // count return to zero.
    host_->command(0x4000);
    host_->command(0x4003);
  }
  // Sends the value as four nibbles, lowest first, each with its own command base. 0x1800 goes out
  // as 0x2040, 0x2050, 0x2068 and 0x2071.
  void latch(std::uint16_t value) {
    for (int k = 0; k < 4; ++k)
      host_->command(static_cast<std::uint16_t>(0x2040 + 16 * k + ((value >> 4 * k) & 0xF)));
  }
  void sequenceWords(const std::vector<std::uint16_t>& entries) {
    // The length travels in three nibbles, so it must stay below 4096; three entries give 0x2083,
    // 0x2090 and 0x20A0.
    const auto length = static_cast<std::uint32_t>(entries.size());
    for (int k = 0; k < 3; ++k)
      host_->command(static_cast<std::uint16_t>(0x2080 + 16 * k + ((length >> 4 * k) & 0xF)));
    for (std::uint16_t entry : entries) {
      latch(entry);
      // Stores the latched value as the next sequence entry, so it has to follow each latch().
      host_->command(0x20B0);
    }
  }
  void run(std::uint16_t runWord = 0x2001) {
    // 0x4007 is 0x4003 plus the immediate flag; without that flag the run word would only wait for
    // the external trigger.
    host_->command(0x4007);
    host_->command(runWord);
  }
  // The host's read order, W1 then W2; `between` is the time that passes between the two reads.
  std::uint32_t position(std::uint64_t between = 0) {
    host_->command(0x1001);
    const std::uint16_t w1 = host_->readData();
    clock_->advance(between);
    host_->command(0x1002);
    return decode(device().sequencer().fifoSamples(), w1, host_->readData());
  }
  // Continues where the previous read stopped, since selecting the FIFO again does not rewind it.
  // Nothing here checks that the samples exist: a count beyond the position is recorded by the
  // device as over-reads.
  std::vector<std::uint16_t> readFifo(std::size_t count) {
    host_->command(0x1000);
    return host_->read(4, count);
  }
  void writeFifo(const std::vector<std::uint16_t>& samples) {
    host_->command(0x1003);
    host_->write(4, samples);
  }
  PciHost& host() { return *host_; }

 private:
  // Null until start() has run, so the helpers above may be used only after it.
  std::unique_ptr<PciHost> host_;
};

constexpr std::uint16_t kOutAndIn = 0x1800;  // DAC 0 takes the output, input 0 is sampled
constexpr std::uint16_t kLoopBack = 0x3800;  // input 0 sees DAC 0
constexpr std::uint16_t kChannel7 = 0x0807;  // input 7, no output

TEST_F(Acquisition, StepsInWholeSamplesOfTheIntervalAsTimePasses) {
  start(0x100000, {kOutAndIn}, 4);
  run();
  const std::uint64_t t0 = clock_->nowMicroseconds();
  // At 4 µs a step, 4003 µs hold 1000 whole steps with 3 µs left over; one more microsecond
  // completes step 1001.
  clock_->advance(4003 - (clock_->nowMicroseconds() - t0));
  EXPECT_EQ(device().sequencer().position(), 1000u);
  clock_->advance(1);
  EXPECT_EQ(device().sequencer().position(), 1001u);
  EXPECT_EQ(position(), device().sequencer().position());
  host().command(0x2000);  // stop
  const auto stopped = device().sequencer().position();
  clock_->advance(100000);
  EXPECT_EQ(device().sequencer().position(), stopped);
}

// A word that changes the step time while the run goes: the steps already due keep their times,
// later ones take the new time from the last step on (no jump ahead, no stall).
struct Retiming {
  const char* what;
  std::uint16_t word;
  std::uint32_t positionAfter;  // 2000 µs after the word, which came at step 1000
};

class RetimedRun : public Acquisition, public ::testing::WithParamInterface<Retiming> {};

TEST_P(RetimedRun, KeepsTheStepsAlreadyTaken) {
  start(0x100000, {kOutAndIn}, 4);
  run();
  clock_->advance(4000);
  ASSERT_EQ(device().sequencer().position(), 1000u);
  // The word arrives exactly on a step, so no part of an old interval is left and the expected
  // counts divide evenly.
  host().command(GetParam().word);
  clock_->advance(2000);
  EXPECT_EQ(device().sequencer().position(), GetParam().positionAfter) << GetParam().what;
}

// In 2000 µs the new times give 1000, 250 and 50 further steps. 0x2042 and 0x2048 rewrite only the
// lowest nibble of the interval, which is enough because the others are zero.
INSTANTIATE_TEST_SUITE_P(Words, RetimedRun,
                         ::testing::Values(Retiming{"interval 4 to 2", 0x2042, 1000 + 2000 / 2},
                                           Retiming{"interval 4 to 8", 0x2048, 1000 + 2000 / 8},
                                           Retiming{"slow clock: 40 µs a step", 0x2018,
                                                    1000 + 2000 / 40}));

TEST_F(Acquisition, ReadsBackEverySampleInOrderAcrossManyWrapsOfTheFifo) {
  start(0x40000, {kOutAndIn, 0x0801, 0x0802}, 1);
  run();
  std::vector<std::uint16_t> received;
  std::uint32_t read = 0;
  while (received.size() < 3 * 0x40000u) {
    clock_->advance(50000);
    // position() folds back at 0x40000 while `read` keeps growing, and the mask makes the
    // difference right again: position 5 with 0x3FFF0 read gives 0x15, or 21 samples. This holds
    // only while less than a full FIFO is unread, which rounds of 50000 steps ensure.
    const std::uint32_t available = (position() - read) & 0x3FFFF;
    const auto block = readFifo(available);
    received.insert(received.end(), block.begin(), block.end());
    read += available;
  }
  const auto& truth = device().groundTruth();
  ASSERT_GE(truth.inputs.size(), received.size());
  EXPECT_TRUE(std::equal(received.begin(), received.end(), truth.inputs.begin()));
  EXPECT_EQ(host().status() & kStatusOverflow, 0);
  // The second sample belongs to the second sequence entry, 0x0801, and so must carry the signal
  // of input 1.
  EXPECT_EQ(received[1], AnalogInputs().convert(AnalogInputs::externalSignal(1, 1), 0));
}

TEST_F(Acquisition, LoopsTheOutputsBackThroughTheDac) {
  start(0x100000, {kLoopBack}, 10);
  const std::vector<std::uint16_t> outputs = {0x2000, 0x4000, 0xC000, 0x0123};
  writeFifo(outputs);
  run();
  // Four steps take 40 µs; the rest is margin, so that the four samples read next have been taken.
  clock_->advance(10 * 4 + 100);
  EXPECT_EQ(readFifo(4), outputs);
  EXPECT_EQ(device().groundTruth().outputs[2], 0xC000);
}

// The streaming view of the ground truth: every step once, in order, across wraps of the FIFO and
// resets, whether or not the samples are kept.
TEST_F(Acquisition, TheObserverSeesEveryStepOnceInOrder) {
  start(0x40000, {kOutAndIn, 0x0801, 0x0802}, 1);
  std::vector<std::uint16_t> outputs, inputs;
  // The position the next block must start at; a gap, a repeat or a swapped block breaks the
  // comparison in the observer.
  std::uint64_t next = 0;
  device().groundTruth().observer = [&](std::uint64_t position, std::span<const std::uint16_t> out,
                                        std::span<const std::uint16_t> in) {
    EXPECT_EQ(position, next);
    // A failed ASSERT returns from the lambda only, which must therefore return void; the test
    // itself goes on.
    ASSERT_EQ(out.size(), in.size());
    next += in.size();
    outputs.insert(outputs.end(), out.begin(), out.end());
    inputs.insert(inputs.end(), in.begin(), in.end());
  };
  std::vector<std::uint16_t> written(0x3000);
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint16_t>(i * 7);
  writeFifo(written);
  run();
  // The twelve advances add up to 344076 µs at one step each, against 262144 samples in the FIFO.
  // The tenth runs from 258057 to 286730 and so spans the end within one advance.
  for (int k = 0; k < 12; ++k) clock_->advance(0x7001);  // steps that cross the FIFO's end
  EXPECT_EQ(next, device().sequencer().position());
  EXPECT_EQ(inputs, device().groundTruth().inputs);
  EXPECT_EQ(outputs, device().groundTruth().outputs);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), outputs.begin()));

  host().command(0x4000);
  host().command(0x4003);
  // With keeping switched off the vectors stay empty after the reset, yet the observer must still
  // be called for each step. Positions start again at 0, hence the reset of `next`.
  device().groundTruth().enabled = false;
  next = 0;
  run();
  clock_->advance(500);
  EXPECT_EQ(next, device().sequencer().position());
  EXPECT_GT(next, 0u);
  EXPECT_TRUE(device().groundTruth().inputs.empty());
}

TEST_F(Acquisition, OverflowsWhenTheUnreadSamplesFillTheFifo) {
  start(0x40000, {kOutAndIn}, 1);
  run();
  const std::uint64_t started = clock_->nowMicroseconds();
  // Stops one step short of full. Step 262143, counted from 0, is the one that fills the FIFO, and
  // it is the recorded overflow position.
  clock_->advance(0x40000 - 1 - (clock_->nowMicroseconds() - started));
  EXPECT_EQ(device().sequencer().position(), 0x40000u - 1);
  EXPECT_FALSE(device().sequencer().overflow());
  clock_->advance(1);
  EXPECT_NE(host().status() & kStatusOverflow, 0);
  EXPECT_EQ(device().groundTruth().overflowPosition, 0x40000u - 1);  // the step that filled it
  host().command(0x4000);
  host().command(0x4003);
  EXPECT_EQ(host().status() & kStatusOverflow, 0);
  EXPECT_EQ(position(), 0u);
}

TEST_F(Acquisition, RangesScaleTheInputsAndClipping) {
  start(0x100000, {kChannel7}, 1);
  host().command(0x20F0);  // inputs 6 and 7 at range 0: input 7 swings ±32000
  run();
  clock_->advance(5000);
  EXPECT_EQ(host().status() & kStatusClipping, 0);
  host().command(0x20F4);  // input 7 at range 1
  clock_->advance(5000);
  EXPECT_NE(host().status() & kStatusClipping, 0);
  // The run is stopped before 0x1006 clears the clipping flag; further samples at range 1 could
  // set it again.
  host().command(0x2000);
  host().command(0x1006);
  EXPECT_EQ(host().status() & kStatusClipping, 0);
}

TEST_F(Acquisition, BankOneTakesTheDacShiftInsteadOfTheRunWord) {
  start(0x100000, {kOutAndIn}, 1);
  // 0x2031 switches to bank one, where 0x2002 sets the DAC shift to 2, and 0x2030 switches back.
  // The sequencer must not have started on the way.
  for (std::uint16_t word : {0x2031, 0x2002, 0x2030}) host().command(word);
  EXPECT_EQ(device().board().dacShift(), 2);
  clock_->advance(100);
  EXPECT_FALSE(device().sequencer().running());
  host().command(0x2028);
  EXPECT_EQ(device().board().triggerMode(), 0x2028);
}

TEST_F(Acquisition, AStartWithoutTheImmediateFlagWaitsForTheExternalTrigger) {
  // The trigger is made absent so that the run stays at position 0 until the test fires it; the
  // 100 steps count from that moment.
  start(0x100000, {kOutAndIn}, 1, false);
  host().command(0x4003);  // outputs on, external trigger
  host().command(0x2001);
  clock_->advance(100);
  EXPECT_EQ(device().sequencer().position(), 0u);
  device().board().fireExternalTrigger();
  clock_->advance(100);
  EXPECT_EQ(device().sequencer().position(), 100u);
}

TEST_F(Acquisition, TheAuxiliaryOutputShiftsSixteenBitsAndLatchesThem) {
  start(0x100000, {kOutAndIn}, 1);
  // Bit 1 of each word is the data, lowest output bit first: 0x8003 shifts in a one, 0x8001 a
  // zero. Ones in places 0, 2 and 15 make 0x8005. The output stays 0 until the latch word follows.
  const std::vector<std::uint16_t> words = {0x8003, 0x8001, 0x8003, 0x8001, 0x8001, 0x8001,
                                            0x8001, 0x8001, 0x8001, 0x8001, 0x8001, 0x8001,
                                            0x8001, 0x8001, 0x8001, 0x8003};
  host().write(0, words);
  EXPECT_EQ(device().board().auxiliaryOutput(), 0);
  host().command(0x8005);
  EXPECT_EQ(device().board().auxiliaryOutput(), 0x8005);
}

TEST_F(Acquisition, ReadyFallsForTheBusyTimeAfterEachCommandWord) {
  start(0x100000, {kOutAndIn}, 1);
  host().command(0x1002);
  // Reads the data register directly, where 0x1002 has put the status word; another command word
  // would start the busy time anew.
  EXPECT_EQ(host().readData() & kStatusReady, 0);
  clock_->advance(kDefaultBusyMicroseconds - 1);
  EXPECT_EQ(host().readData() & kStatusReady, 0);
  clock_->advance(1);
  EXPECT_NE(host().readData() & kStatusReady, 0);
}

TEST_F(Acquisition, TheSlowClockTakesTenMicrosecondsPerIntervalUnit) {
  start(0x100000, {kOutAndIn}, 3);
  host().command(0x2018);  // configuration word with the sampling-mode flag
  run();
  // Three units at 10 µs make a step of 30 µs, so 3000 µs give 100 steps.
  clock_->advance(3000);
  EXPECT_EQ(device().sequencer().position(), 100u);
}

// The low counter wraps between the host's two reads: the high bits latched with W1 keep the pair
// one position, instead of one a whole low-counter cycle ahead of the device.
TEST_F(Acquisition, ThePositionWordsReadInOrderAreOnePosition) {
  for (std::uint32_t fifo : {0x40000u, 0x100000u}) {
    const std::uint32_t cycle = fifo == 0x40000 ? 512 : 1024;
    start(fifo, {kOutAndIn}, 1);
    run();
    clock_->advance(cycle - 1 - device().sequencer().position());
    ASSERT_EQ(device().sequencer().position(), cycle - 1);
    // At 1023 the low counter reads zero in W1. Two steps later the high counter has moved on, and
    // its fresh bits would decode as 1024 + 1023 = 2047. The bits latched with W1 give 1023; for
    // the small FIFO the same case is 511 against 1023.
    EXPECT_EQ(position(2), cycle - 1) << fifo;
    EXPECT_EQ(device().sequencer().position(), cycle + 1);
    EXPECT_EQ(position(), cycle + 1);
  }
}

// One step storing the digital input lines, with a pulse on line 0 between two steps; the modes
// come from the configuration word (0x0002, latch) and the run word (0x000C, invert).
struct DigitalMode {
  const char* what;
  std::uint16_t configuration;
  std::uint16_t runWord;
  std::uint16_t stored;
};

class DigitalInputModes : public Acquisition, public ::testing::WithParamInterface<DigitalMode> {};

TEST_P(DigitalInputModes, ShapeTheStoredLines) {
  const DigitalMode& mode = GetParam();
  start(0x100000, {0x0000}, 10);
  host().command(mode.configuration);
  device().board().setDigitalInputs(0x00F0);
  run(mode.runWord);
  EXPECT_EQ(device().board().runControlWord(), mode.runWord);
  clock_->advance(5);
  device().board().pulseDigitalInputs(0x0001);
  clock_->advance(10);
  ASSERT_EQ(device().sequencer().position(), 1u);
  EXPECT_EQ(readFifo(1)[0], mode.stored) << mode.what;
}

INSTANTIATE_TEST_SUITE_P(Words, DigitalInputModes,
                         ::testing::Values(DigitalMode{"plain", 0x2010, 0x2001, 0x00F0},
                                           DigitalMode{"latched", 0x2012, 0x2001, 0x00F1},
                                           DigitalMode{"inverted", 0x2010, 0x200D, 0xFF0F},
                                           DigitalMode{"latched and inverted", 0x2013, 0x200E,
                                                       0xFF0E}));

TEST_F(Acquisition, AStalledSequencerKeepsItsPositionWhileEveryReadSucceeds) {
  start(0x100000, {kOutAndIn}, 1);
  run();
  clock_->advance(100 - device().sequencer().position());
  ASSERT_EQ(device().sequencer().position(), 100u);
  device().faults().sequencerStalled = true;
  clock_->advance(50000);
  EXPECT_EQ(position(), 100u);
  EXPECT_TRUE(device().sequencer().running());
  // The stalled 50000 µs are not made up: stepping resumes from 100, and 50 µs later the position
  // is 150.
  device().faults().sequencerStalled = false;
  clock_->advance(50);
  EXPECT_EQ(position(), 150u);
}

TEST_F(Acquisition, ReadsPastThePositionAreRecordedAsOverReads) {
  start(0x100000, {kOutAndIn}, 10);
  run();
  clock_->advance(50);
  ASSERT_EQ(device().sequencer().position(), 5u);
  readFifo(4);
  EXPECT_EQ(device().groundTruth().overReads, 0u);
  // Eight samples are now read of the five taken, so three count as over-reads.
  readFifo(4);
  EXPECT_EQ(device().groundTruth().overReads, 3u);
  EXPECT_EQ(device().groundTruth().overReadPosition, 5u);
  host().command(0x4000);
  host().command(0x4003);
  EXPECT_EQ(device().groundTruth().overReads, 0u);
}

}  // namespace
}  // namespace korax::sim::testing
