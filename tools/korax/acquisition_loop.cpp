#include "tools/korax/acquisition_loop.h"

#include <algorithm>
#include <thread>

#include "tools/korax/output_file.h"

namespace korax::cli {
namespace {

// Below this many whole frames the loop waits a little before it asks again, so that a slow run
// does not keep the host busy asking.
constexpr std::chrono::microseconds kIdleWait(500);

}  // namespace

AcquisitionLoop::AcquisitionLoop(DeviceRecord* device, const AcquisitionPlan& plan,
                                 SampleFile& file, TracePlot* plot, ProgressDisplay& progress)
    : device_(device),
      plan_(plan),
      file_(file),
      plot_(plot),
      progress_(progress),
      columns_(plan.columns()),
      blocks_{std::vector<std::uint16_t>(kBlockSamples - kBlockSamples % columns_),
              std::vector<std::uint16_t>(kBlockSamples - kBlockSamples % columns_)},
      output_(plan.outputs.empty() ? 0 : kBlockSamples) {}

bool AcquisitionLoop::check(std::int32_t status, const char* step) {
  if (status == KORAX_SUCCESS) return true;
  outcome_.end = RunEnd::kFailure;
  outcome_.status = status;
  outcome_.failedStep = step;
  return false;
}

bool AcquisitionLoop::setUp() {
  const std::vector<std::int32_t> sequence = plan_.sequence();
  outcome_.fifoSize = KORAX_GetFIFOSize(device_);
  return check(KORAX_SetRange(device_, plan_.ranges.data()), "KORAX_SetRange") &&
         check(KORAX_SetSequence(device_, static_cast<std::int32_t>(sequence.size()),
                                 sequence.data()),
               "KORAX_SetSequence") &&
         check(KORAX_SetSamplingInterval(device_, plan_.interval, 0),
               "KORAX_SetSamplingInterval") &&
         check(KORAX_InitializeAcquisition(device_), "KORAX_InitializeAcquisition") &&
         writeOutputs() &&
         check(KORAX_Start(device_, 0, plan_.externalTrigger ? 1 : 0, plan_.outputs.empty() ? 0 : 1,
                           0),
               "KORAX_Start");
}

// Tops the FIFO up with output samples, one per step ahead of the device.
bool AcquisitionLoop::writeOutputs() {
  if (output_.empty()) return true;
  std::int32_t space = 0;
  if (!check(KORAX_GetFIFOWriteAvailable(device_, &space), "KORAX_GetFIFOWriteAvailable"))
    return false;
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(space), output_.size());
  if (count == 0) return true;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t step = samplesWritten_ + i;
    output_[i] = plan_.outputSample(step / columns_, static_cast<std::uint32_t>(step % columns_));
  }
  if (!check(KORAX_WriteFIFO(device_, static_cast<std::int32_t>(count), output_.data()),
             "KORAX_WriteFIFO"))
    return false;
  samplesWritten_ += count;
  return true;
}

// The availability query that follows a read tells whether the FIFO overflowed before the read
// was complete: only then are the samples known to be the ones the device stored, and only then
// do they go into the file. False when the FIFO overflowed (or the query failed); the samples
// still pending are then dropped, since the device may have overwritten them as they were read.
bool AcquisitionLoop::confirmPending(std::int32_t& available) {
  std::int32_t overflow = 0;
  if (!check(KORAX_GetFIFOReadAvailableOverflow(device_, &available, &overflow),
             "KORAX_GetFIFOReadAvailableOverflow"))
    return false;
  if (overflow != 0) {
    // The FIFO was full at the sample size - 1 after the last one read: the samples after it
    // overwrote unread ones. While a block was being read, the device's read count moved through
    // that block, so the overflow lies somewhere in it too.
    const std::uint64_t lastKept = static_cast<std::uint32_t>(outcome_.fifoSize) - 1;
    outcome_.end = RunEnd::kOverflow;
    outcome_.overflowSample = samplesKept_ + lastKept;
    outcome_.overflowSampleLast = samplesKept_ + pending_ + lastKept;
    pending_ = 0;
    return false;
  }
  if (pending_ > 0) {
    const std::span<const std::uint16_t> block(blocks_[pendingBlock_].data(), pending_);
    file_.append(block);
    if (plot_ != nullptr) plot_->add(block);
    samplesKept_ += pending_;
    pending_ = 0;
    checkpointWhenDue();
  }
  return true;
}

void AcquisitionLoop::checkpointWhenDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastCheckpoint_ < kCheckpointPeriod) return;
  file_.checkpoint();
  lastCheckpoint_ = now;
}

// One round of the loop: false when the run ends.
bool AcquisitionLoop::transfer(const RunLimits& limits) {
  std::int32_t available = 0;
  if (!confirmPending(available)) return false;
  std::uint64_t wanted =
      std::min<std::uint64_t>(static_cast<std::uint32_t>(available), blocks_[0].size());
  if (limits.frames != 0) wanted = std::min(wanted, limits.frames * columns_ - samplesKept_);
  wanted -= wanted % columns_;
  if (wanted > 0) {
    pendingBlock_ ^= 1;
    if (!check(KORAX_ReadFIFO(device_, static_cast<std::int32_t>(wanted),
                              blocks_[pendingBlock_].data()),
               "KORAX_ReadFIFO"))
      return false;
    pending_ = wanted;
  }
  if (!writeOutputs()) return false;
  if (progress_.due()) showProgress(available);
  if (wanted > 0 || available > 0) {
    lastSample_ = std::chrono::steady_clock::now();
  } else if (limits.stall.count() > 0 &&
             std::chrono::steady_clock::now() - lastSample_ > limits.stall) {
    outcome_.end = RunEnd::kStalled;
    return false;
  }
  if (wanted == 0) std::this_thread::sleep_for(kIdleWait);
  return true;
}

void AcquisitionLoop::showProgress(std::int32_t available) {
  std::int32_t clipping = 0;
  // The flag is sampled, not latched by every step: clipping between two checks may go unseen.
  if (KORAX_IsClipping(device_, &clipping) == KORAX_SUCCESS && clipping != 0)
    outcome_.clipping = true;
  Progress progress;
  progress.frames = samplesKept_ / columns_;
  progress.totalFrames = totalFrames_;
  progress.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  progress.fifoFill =
      outcome_.fifoSize > 0 ? static_cast<double>(available) / outcome_.fifoSize : 0;
  progress.clipping = clipping != 0;
  progress_.show(progress);
}

void AcquisitionLoop::runLoop(const RunLimits& limits, const volatile std::sig_atomic_t& stop) {
  for (;;) {
    if (limits.frames != 0 && samplesKept_ + pending_ == limits.frames * columns_) {
      outcome_.end = limits.end;
      break;
    }
    if (stop != 0) {
      outcome_.end = RunEnd::kInterrupted;
      break;
    }
    if (!transfer(limits)) break;
  }
}

RunOutcome AcquisitionLoop::run(const RunLimits& limits, const volatile std::sig_atomic_t& stop) {
  outcome_ = RunOutcome{};
  samplesKept_ = samplesWritten_ = pending_ = 0;
  totalFrames_ = limits.frames;
  start_ = lastCheckpoint_ = lastSample_ = std::chrono::steady_clock::now();
  try {
    if (setUp()) runLoop(limits, stop);
    // The last block read is confirmed like every other.
    std::int32_t available = 0;
    if (outcome_.end != RunEnd::kFailure && outcome_.end != RunEnd::kOverflow)
      confirmPending(available);
  } catch (const WriteFailure& failure) {
    // The file keeps what it holds; the device stops as on any other end.
    outcome_.end = RunEnd::kWriteFailure;
    outcome_.writeError = failure.reason();
    pending_ = 0;
  } catch (...) {
    // Any other error ends the run too; the device must not run on.
    KORAX_Stop(device_);
    progress_.finish();
    throw;
  }
  // Stop in every case, a failure included; a failure of the stop itself is reported unless the
  // run already failed.
  const std::int32_t stopped = KORAX_Stop(device_);
  outcome_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (outcome_.end != RunEnd::kFailure) check(stopped, "KORAX_Stop");
  std::int32_t clipping = 0;
  if (KORAX_IsClipping(device_, &clipping) == KORAX_SUCCESS && clipping != 0)
    outcome_.clipping = true;
  progress_.finish();
  // After a failed write the file holds the whole frames it took, a part of a block among them.
  outcome_.frames = file_.frames();
  return outcome_;
}

}  // namespace korax::cli
