#include "sim/fifo_sequencer.h"

#include <algorithm>
#include <cstring>

#include "sim/position_counter.h"

namespace korax::sim {

FifoSequencer::FifoSequencer(std::uint32_t fifoSamples, std::shared_ptr<platform::Clock> clock,
                             const Faults* faults)
    : size_(fifoSamples),
      mask_(fifoSamples - 1),
      clock_(std::move(clock)),
      faults_(faults),
      memory_(fifoSamples, 0),
      sequence_(kSequenceEntries, 0) {}

void FifoSequencer::hostWrite(const std::uint16_t* samples, std::size_t count) {
  catchUp();
  if (held_) return;
  while (count > 0) {
    const std::uint32_t slot = static_cast<std::uint32_t>(writePointer_) & mask_;
    const std::size_t run = std::min<std::size_t>(count, size_ - slot);
    std::memcpy(&memory_[slot], samples, run * 2);
    samples += run;
    count -= run;
    writePointer_ += run;
  }
}

void FifoSequencer::hostRead(std::uint16_t* samples, std::size_t count) {
  catchUp();
  if (held_) {
    std::fill_n(samples, count, memory_[0]);
    return;
  }
  noteOverRead(count);
  while (count > 0) {
    const std::uint32_t slot = static_cast<std::uint32_t>(readPointer_) & mask_;
    const std::size_t run = std::min<std::size_t>(count, size_ - slot);
    std::memcpy(samples, &memory_[slot], run * 2);
    samples += run;
    count -= run;
    readPointer_ += run;
  }
}

// A read that reaches past the position takes samples the sequencer has not produced yet.
void FifoSequencer::noteOverRead(std::uint64_t count) {
  const std::uint64_t end = readPointer_ + count;
  if (end <= position_) return;
  const std::uint64_t first = std::max(readPointer_, position_);
  if (truth_.overReads == 0) truth_.overReadPosition = first;
  truth_.overReads += end - first;
}

void FifoSequencer::holdReset(bool held) {
  if (held || held_) reset();
  held_ = held;
}

void FifoSequencer::setDigitalInputMode(bool latch, bool invert) {
  catchUp();
  analog_.latchDigital = latch;
  analog_.invertDigital = invert;
}

void FifoSequencer::reset() {
  running_ = false;
  position_ = 0;
  runSteps_ = 0;
  sequenceIndex_ = 0;
  readPointer_ = 0;
  writePointer_ = 0;
  overflow_ = false;
  truth_.inputs.clear();
  truth_.outputs.clear();
  truth_.truncated = false;
  truth_.overflowPosition = std::numeric_limits<std::uint64_t>::max();
  truth_.overReads = 0;
  truth_.overReadPosition = std::numeric_limits<std::uint64_t>::max();
}

void FifoSequencer::comeUpUncleared() {
  position_ = (size_ / 2 + 0x5C1) & mask_;
  readPointer_ = 0x123 & mask_;
  writePointer_ = 0x3A5 & mask_;
  overflow_ = true;
}

void FifoSequencer::startAt(std::uint64_t time) {
  catchUp();
  if (running_) return;
  running_ = true;
  runStart_ = std::max(time, clock_->nowMicroseconds());
  stepOrigin_ = runStart_;
  runSteps_ = 0;
}

void FifoSequencer::stop() {
  catchUp();
  running_ = false;
}

bool FifoSequencer::running() {
  catchUp();
  return running_;
}

void FifoSequencer::storeEntry(std::uint16_t word) {
  sequence_[storeIndex_] = word;
  storeIndex_ = (storeIndex_ + 1) % kSequenceEntries;
}

void FifoSequencer::setInterval(std::uint16_t interval) {
  if (interval == interval_) return;
  rebase();
  interval_ = interval;
}

void FifoSequencer::setSlowClock(bool slow) {
  if (slow == slowClock_) return;
  rebase();
  slowClock_ = slow;
}

// Before the step time changes: the steps due so far fall at the old time, and the count starts
// again from the last of them, so a retimed run neither jumps ahead nor stalls.
void FifoSequencer::rebase() {
  catchUp();
  if (!running_) return;
  stepOrigin_ += runSteps_ * stepMicroseconds();
  runSteps_ = 0;
}

std::uint64_t FifoSequencer::stepMicroseconds() const {
  return std::uint64_t{std::max<std::uint16_t>(interval_, 1)} * (slowClock_ ? 10 : 1);
}

std::uint64_t FifoSequencer::position() {
  catchUp();
  return position_;
}

bool FifoSequencer::overflow() {
  catchUp();
  return overflow_;
}

bool FifoSequencer::clipping() {
  catchUp();
  return analog_.clipping;
}

std::uint32_t FifoSequencer::counterValue() {
  return encodePosition(size_, position());
}

std::uint64_t FifoSequencer::timeOfPosition(std::uint64_t target) {
  catchUp();
  const std::uint64_t now = clock_->nowMicroseconds();
  if (!running_ || target <= position_) return now;
  if (stalled()) return std::numeric_limits<std::uint64_t>::max();
  return stepOrigin_ + (runSteps_ + (target - position_)) * stepMicroseconds();
}

void FifoSequencer::catchUp() {
  if (!running_) return;
  const std::uint64_t now = clock_->nowMicroseconds();
  if (now < stepOrigin_) return;
  // Steps fall at the end of each interval; the count is recomputed from the origin each time.
  const std::uint64_t due = (now - stepOrigin_) / stepMicroseconds();
  if (stalled()) {
    // The sequencer's clock stands: the steps falling due meanwhile are never taken, and the run
    // goes on from the last of them once the stall ends.
    stepOrigin_ += due * stepMicroseconds();
    runSteps_ = 0;
    return;
  }
  if (due > runSteps_) advance(due - runSteps_);
}

void FifoSequencer::advance(std::uint64_t steps) {
  // The first step whose input makes the unread count reach the FIFO size.
  const std::uint64_t overflowAt = readPointer_ + size_ - 1;
  if (!overflow_ && position_ + steps > overflowAt) {
    overflow_ = true;
    truth_.overflowPosition = std::max(position_, overflowAt);
  }
  runSteps_ += steps;
  while (steps > 0) {
    const std::uint32_t slot = static_cast<std::uint32_t>(position_) & mask_;
    const auto run = static_cast<std::uint32_t>(std::min<std::uint64_t>(steps, size_ - slot));
    stepRun(slot, run);
    steps -= run;
  }
}

// `count` steps over consecutive slots, without wrapping.
void FifoSequencer::stepRun(std::uint32_t slot, std::uint32_t count) {
  std::uint16_t* samples = &memory_[slot];
  const bool record = truth_.enabled && truth_.inputs.size() + count <= truth_.limit;
  if (truth_.enabled && !record) truth_.truncated = true;
  if (record) truth_.outputs.insert(truth_.outputs.end(), samples, samples + count);
  // The steps overwrite the outputs with the inputs in place: the observer sees a copy.
  if (truth_.observer) observedOutputs_.assign(samples, samples + count);
  const std::uint32_t length = sequenceLength_ == 0 ? kSequenceEntries : sequenceLength_;
  std::uint32_t index = sequenceIndex_ < length ? sequenceIndex_ : 0;
  std::uint64_t position = position_;
  for (std::uint32_t i = 0; i < count; ++i, ++position) {
    const std::uint16_t word = sequence_[index];
    if (++index == length) index = 0;
    if (outputEnable_ && (word & instruction::kUpdateOutput) != 0)
      analog_.updateOutput(word, samples[i]);
    samples[i] = analog_.sample(word, position);
  }
  if (record) truth_.inputs.insert(truth_.inputs.end(), samples, samples + count);
  if (truth_.observer) truth_.observer(position_, observedOutputs_, std::span(samples, count));
  sequenceIndex_ = index;
  position_ = position;
}

}  // namespace korax::sim
