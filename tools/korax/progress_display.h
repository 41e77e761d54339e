// The live progress line of an acquisition on a terminal: frames done of the total, percent, time
// left, rate, FIFO fill, overflow and clipping, redrawn in place a few times a second on standard
// error and cut to the terminal's width, never wrapped. Off a terminal it shows nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korax::cli {

struct Progress {
  std::uint64_t frames = 0;       // done
  std::uint64_t totalFrames = 0;  // to do; 0 when the run has no count
  double seconds = 0;             // since the run was started
  double fifoFill = 0;            // 0 to 1
  bool overflow = false;
  bool clipping = false;
};

// The line for `progress`, at most `width` - 1 characters: a terminal may wrap a line that
// reaches its last column. The most important fields come first, so a cut loses the least.
std::string progressLine(const Progress& progress, std::size_t width);

class ProgressDisplay {
 public:
  // Shown only when `enabled` (standard error is a terminal); `width` gives the terminal's
  // columns, asked at every line since the window may change.
  ProgressDisplay(bool enabled, std::size_t (*width)()) : enabled_(enabled), width_(width) {}
  // True when the next line is due (at most five a second), also when nothing is shown: the
  // caller samples the device's flags at the same pace.
  bool due();
  void show(const Progress& progress);
  // Ends the line, so that what follows starts on its own.
  void finish();

 private:
  bool enabled_;
  std::size_t (*width_)();
  bool shown_ = false;
  std::size_t shownLength_ = 0;
  std::chrono::steady_clock::time_point next_{};
};

}  // namespace korax::cli
