// The live progress line of an acquisition on a terminal: samples, rate, FIFO fill, overflow and
// clipping, redrawn in place a few times a second on standard error. Off a terminal it shows
// nothing.
#pragma once

#include <chrono>
#include <cstdint>

namespace korax::cli {

struct Progress {
  std::uint64_t samples = 0;
  double seconds = 0;
  double fifoFill = 0;  // 0 to 1
  bool overflow = false;
  bool clipping = false;
};

class ProgressDisplay {
 public:
  // Shown only when `enabled` (standard error is a terminal).
  explicit ProgressDisplay(bool enabled) : enabled_(enabled) {}
  // True when the next line is due (at most five a second), also when nothing is shown: the
  // caller samples the device's flags at the same pace.
  bool due();
  void show(const Progress& progress);
  // Ends the line, so that what follows starts on its own.
  void finish();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point next_{};
};

}  // namespace korax::cli
