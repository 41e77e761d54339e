// korax acquire's progress line: frames of the total, percent and time left, cut to the
// terminal's width.
#include "tools/korax/progress_display.h"

#include <gtest/gtest.h>

#include <string>

namespace korax::testing {
namespace {

using cli::Progress;
using cli::progressLine;

Progress progressOf(std::uint64_t frames, std::uint64_t total, double seconds) {
  Progress progress;
  progress.frames = frames;
  progress.totalFrames = total;
  progress.seconds = seconds;
  return progress;
}

TEST(ProgressLine, FramesOfTheTotalPercentAndTimeLeftAtTheRateSoFar) {
  const struct {
    Progress progress;
    const char* start;
  } cases[] = {
      {progressOf(2500, 10000, 5), "2500/10000 frames  25.0%  0:00:15 left  500 frames/s"},
      {progressOf(10, 36010, 10), "10/36010 frames   0.0%  10:00:00 left  1 frames/s"},
      {progressOf(7, 7, 0.5), "7/7 frames 100.0%  0:00:00 left  14 frames/s"},
      // No frame yet, as while a run waits for its trigger: no rate, so no time left.
      {progressOf(0, 100, 3), "0/100 frames   0.0%  --:--:-- left  0 frames/s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progressLine(c.progress, 200).rfind(c.start, 0), 0u) << progressLine(c.progress, 200);
}

TEST(ProgressLine, FitsTheWidthLeavingTheLastColumnFree) {
  const Progress progress = progressOf(123456, 1000000, 2);
  const std::string full = progressLine(progress, 1000);
  ASSERT_GT(full.size(), 60u);
  for (const std::size_t width : {0, 1, 2, 40, 80}) {
    const std::string line = progressLine(progress, width);
    EXPECT_EQ(line, full.substr(0, width == 0 ? 0 : width - 1)) << width;
  }
  EXPECT_EQ(progressLine(progress, full.size() + 1), full);
}

}  // namespace
}  // namespace korax::testing
