// The sample FIFO and the sequencer that works through it.
//
// One memory of `fifoSamples` 16-bit samples serves both directions. The host writes output samples
// at its write pointer and reads input samples at its read pointer; while a run goes, the sequencer
// takes one step per sampling interval: at position p it takes the sample in slot p mod size to the
// DAC that the step's instruction names and stores the step's input sample in its place. Time is
// the clock's: nothing ticks by itself; every observation first catches up on the whole steps that
// are due since the run started, so rounding never drifts.
//
// Overflow: the device cannot tell a full FIFO from an empty one, so the flag rises (and stays
// until the next reset) when a step leaves as many unread input samples as the FIFO holds.
//
// While the acquisition reset is held, both pointers stay at 0: host reads give the word in slot 0
// and move nothing, host writes are dropped. Its release clears the pointers once more.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "sim/analog_inputs.h"
#include "sim/faults.h"

namespace korax::sim {

// Every sample the sequencer produced since the last reset, in position order, with the output
// sample it took at that position. Kept only when enabled, and up to `limit` samples (`truncated`
// tells that more were produced), so that a long run cannot fill the memory. Over-reads (host reads
// of samples the sequencer had not produced yet) are counted whether or not samples are kept.
struct GroundTruth {
  // Sees the same samples as they are produced, whether or not they are kept, so that a run too
  // long to keep can be checked as it goes: each run of steps over consecutive FIFO slots, with the
  // position of its first step, the output samples taken and the input samples stored.
  using Observer =
      std::function<void(std::uint64_t position, std::span<const std::uint16_t> outputs,
                         std::span<const std::uint16_t> inputs)>;

  bool enabled = true;
  std::size_t limit = std::size_t{1} << 26;
  bool truncated = false;
  std::vector<std::uint16_t> inputs;
  std::vector<std::uint16_t> outputs;
  std::uint64_t overflowPosition = std::numeric_limits<std::uint64_t>::max();  // first overflow
  std::uint64_t overReads = 0;  // samples the host read before the sequencer produced them
  std::uint64_t overReadPosition = std::numeric_limits<std::uint64_t>::max();  // the first of them
  Observer observer;                                                           // kept across resets
};

class FifoSequencer {
 public:
  static constexpr std::uint32_t kSequenceEntries = 4096;

  // `faults` (may be null) can stall the sequencer.
  FifoSequencer(std::uint32_t fifoSamples, std::shared_ptr<platform::Clock> clock,
                const Faults* faults = nullptr);

  // Host side of the FIFO.
  void hostWrite(const std::uint16_t* samples, std::size_t count);
  void hostRead(std::uint16_t* samples, std::size_t count);

  // Acquisition reset: stops, clears the position, both pointers, overflow and the ground truth.
  void reset();
  // What a newly configured FPGA's counters hold before the first reset: a position and pointers
  // that are not zero and the overflow flag up, so that a host that skipped the reset sees it.
  void comeUpUncleared();
  // Holds the reset (pointers kept at 0) or releases it (clearing them once more).
  void holdReset(bool held);
  bool resetHeld() const { return held_; }
  // Starts a run at `time` (now or later); ignored while a run goes or is pending.
  void startAt(std::uint64_t time);
  void stop();
  bool running();

  // Sequence memory and timing.
  void setSequenceLength(std::uint32_t length) { sequenceLength_ = length; }  // 0 means 4096
  void clearSequenceStore() { storeIndex_ = 0; }
  void storeEntry(std::uint16_t word);
  // A new step time takes effect from the last step taken on.
  void setInterval(std::uint16_t interval);
  void setSlowClock(bool slow);
  void setOutputEnable(bool enable) { outputEnable_ = enable; }
  // Digital input mode: latched lines (a pulse since the last digital sample reads 1), inverted.
  void setDigitalInputMode(bool latch, bool invert);
  // Microseconds per step: the interval register (at least 1) in units of 1 µs, or 10 µs with the
  // slow clock.
  std::uint64_t stepMicroseconds() const;
  std::uint16_t interval() const { return interval_; }

  // Observation (each catches up first).
  std::uint64_t position();
  bool overflow();
  bool clipping();
  void clearClipping() { analog_.clipping = false; }
  // The 2n-bit counter value of the position (see position_counter.h).
  std::uint32_t counterValue();
  // When the position will reach `target` if the run goes on; now when it has; never (the largest
  // time) while the sequencer is stalled.
  std::uint64_t timeOfPosition(std::uint64_t target);
  // Time the current (or last) run started.
  std::uint64_t runStartTime() const { return runStart_; }

  std::uint32_t fifoSamples() const { return size_; }
  std::uint64_t hostReadCount() const { return readPointer_; }
  std::uint64_t hostWriteCount() const { return writePointer_; }
  AnalogInputs& analog() { return analog_; }
  GroundTruth& groundTruth() { return truth_; }
  const std::vector<std::uint16_t>& memory() const { return memory_; }

  // Brings the FIFO up to date with the clock.
  void catchUp();

 private:
  void advance(std::uint64_t steps);
  void rebase();
  void stepRun(std::uint32_t slot, std::uint32_t count);
  void noteOverRead(std::uint64_t count);
  bool stalled() const { return faults_ != nullptr && faults_->sequencerStalled; }

  std::uint32_t size_;
  std::uint32_t mask_;
  std::shared_ptr<platform::Clock> clock_;
  const Faults* faults_;
  std::vector<std::uint16_t> memory_;
  std::vector<std::uint16_t> sequence_;
  AnalogInputs analog_;
  GroundTruth truth_;
  std::vector<std::uint16_t> observedOutputs_;  // the outputs of a step run, for the observer

  std::uint32_t sequenceLength_ = 0;
  std::uint32_t storeIndex_ = 0;
  std::uint16_t interval_ = 0;
  bool slowClock_ = false;
  bool outputEnable_ = true;

  bool running_ = false;
  std::uint64_t runStart_ = 0;    // clock time of the run's start
  std::uint64_t stepOrigin_ = 0;  // steps are counted from here: the start, or the last retiming
  std::uint64_t runSteps_ = 0;    // steps taken since stepOrigin_
  std::uint64_t position_ = 0;    // steps since the reset
  std::uint32_t sequenceIndex_ = 0;
  std::uint64_t readPointer_ = 0;
  std::uint64_t writePointer_ = 0;
  bool overflow_ = false;
  bool held_ = false;
};

}  // namespace korax::sim
