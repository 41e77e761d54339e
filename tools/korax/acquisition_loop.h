// The acquisition itself: program the device, start it, and move samples in the caller's loop
// (read availability with its overflow flag, read, write availability, write) until the sample
// count is reached, the user interrupts or the FIFO overflows; then stop. A duration is a count of
// frames too: the device's clock, not the host's, says when it is up. About once a second of the
// host's clock the file is checkpointed, so that a run that dies loses at most that much; a write
// the file cannot take ends the run like an overflow, with the device stopped.
// The buffers are sized once; nothing in the loop allocates.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/acquisition_plan.h"
#include "tools/korax/progress_display.h"
#include "tools/korax/sample_file.h"
#include "tools/korax/trace_plot.h"

namespace korax::cli {

// kRunning: the run has not ended (the sidecar written as it starts, left so by a run that died).
enum class RunEnd {
  kCount,
  kDuration,
  kInterrupted,
  kOverflow,
  kFailure,
  kWriteFailure,
  kRunning,
  kStalled,  // no sample came for the stall time: the device is not sampling
};

struct RunLimits {
  std::uint64_t frames = 0;     // 0: no count
  RunEnd end = RunEnd::kCount;  // what reaching them is called: kCount, or kDuration
  // The run ends (kStalled) when no sample comes for this long; zero: it waits (a start that waits
  // for an external trigger).
  std::chrono::milliseconds stall{0};
};

struct RunOutcome {
  RunEnd end = RunEnd::kFailure;
  std::uint64_t frames = 0;
  // On an overflow: the number (from 0, counted over all columns from the start of the run) of
  // the sample at which the FIFO was full. When the overflow came while a block was being read,
  // it lies between overflowSample and overflowSampleLast; otherwise the two are equal.
  std::uint64_t overflowSample = 0;
  std::uint64_t overflowSampleLast = 0;
  bool clipping = false;    // the device reported clipping at some check
  std::int32_t status = 0;  // on a failure: the library's status
  std::string failedStep;   // on a failure: the function that returned it
  std::string writeError;   // on a write failure: the system's reason
  std::int32_t fifoSize = 0;
  double seconds = 0;  // the host's time from the set-up to the stop
};

class AcquisitionLoop {
 public:
  // The run writes its frames to `file` and `plot` (may be null) and shows `progress`.
  AcquisitionLoop(DeviceRecord* device, const AcquisitionPlan& plan, SampleFile& file,
                  TracePlot* plot, ProgressDisplay& progress);
  // Runs until the limit, `stop` becoming non-zero (a signal), an overflow or a failure.
  RunOutcome run(const RunLimits& limits, const volatile std::sig_atomic_t& stop);

  static constexpr std::size_t kBlockSamples = 65536;
  static constexpr std::chrono::seconds kCheckpointPeriod{1};

 private:
  bool check(std::int32_t status, const char* step);
  bool setUp();
  bool writeOutputs();
  void runLoop(const RunLimits& limits, const volatile std::sig_atomic_t& stop);
  bool confirmPending(std::int32_t& available);
  void checkpointWhenDue();
  bool transfer(const RunLimits& limits);
  void showProgress(std::int32_t available);

  DeviceRecord* device_;
  const AcquisitionPlan& plan_;
  SampleFile& file_;
  TracePlot* plot_;
  ProgressDisplay& progress_;
  std::uint32_t columns_;
  // Two blocks of whole frames: the one read last waits in its block until the next availability
  // query confirms it, while the other receives the next read.
  std::vector<std::uint16_t> blocks_[2];
  int pendingBlock_ = 0;
  std::uint64_t pending_ = 0;          // samples in the pending block
  std::vector<std::uint16_t> output_;  // one block of output samples
  std::uint64_t samplesKept_ = 0;      // confirmed and written to the file
  std::uint64_t samplesWritten_ = 0;
  std::uint64_t totalFrames_ = 0;  // the run's limit, for the progress line
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point lastCheckpoint_{};
  std::chrono::steady_clock::time_point lastSample_{};  // when a sample last came
  RunOutcome outcome_;
};

}  // namespace korax::cli
