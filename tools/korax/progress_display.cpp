/*
 * Formats a run's progress as one line of text and redraws that line in place on standard error. A
 * caller lets due() set the pace, passes the current numbers to show(), and calls finish() before
 * other output follows. show() keeps the length of what it drew, so that the next line can cover
 * it and finish() can tell whether a newline is owed.
 */
#include "tools/korax/progress_display.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace korax::cli {
namespace {

// "1:02:03", or "--:--:--" while no rate is known yet.
std::string timeLeft(const Progress& progress) {
  // These checks also keep the rate above zero, so the division by it below is defined.
  if (progress.totalFrames == 0 || progress.frames == 0 || progress.seconds <= 0) return "--:--:--";
  const double rate = progress.frames / progress.seconds;
  // The counts are unsigned: without the clamp, a run past its total would wrap to a huge
  // remainder.
  const double left =
      (progress.totalFrames - std::min(progress.frames, progress.totalFrames)) / rate;
  // Rounds to the nearest second: 3722.6 becomes 3723, shown as 1:02:03.
  const auto seconds = static_cast<std::uint64_t>(left + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u", seconds / 3600,
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

}  // namespace

std::string progressLine(const Progress& progress, std::size_t width) {
  const double rate = progress.seconds > 0 ? progress.frames / progress.seconds : 0;
  const double percent =
      progress.totalFrames > 0 ? 100.0 * progress.frames / progress.totalFrames : 0;
  char text[256];
  std::snprintf(text, sizeof text,
                "%" PRIu64 "/%" PRIu64
                " frames %5.1f%%  %s left  %.0f frames/s  FIFO %5.1f%%  overflow %s  clipping %s",
                progress.frames, progress.totalFrames, percent, timeLeft(progress).c_str(), rate,
                100 * progress.fifoFill, progress.overflow ? "yes" : "no",
                progress.clipping ? "yes" : "no");
  std::string line = text;
  // A width of 80 leaves at most 79 characters; a width of 0 gives an empty line instead of
  // wrapping below zero.
  line.resize(std::min(line.size(), width > 0 ? width - 1 : 0));
  return line;
}

bool ProgressDisplay::due() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return false;
  // Counted from now, not from the missed deadline, so a late caller gets no burst of lines.
  next_ = now + std::chrono::milliseconds(200);
  return true;
}

void ProgressDisplay::show(const Progress& progress) {
  if (!enabled_) return;
  std::string line = progressLine(progress, width_());
  // Blanks over what is left of a longer line before it.
  const std::size_t length = line.size();
  if (length < shownLength_) line.append(shownLength_ - length, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
  // The length without the blanks: after 70 characters, a line of 64 gets 6 blanks and the next
  // has only 64 to cover.
  shownLength_ = length;
}

void ProgressDisplay::finish() {
  if (shown_) std::fputc('\n', stderr);
  shown_ = false;
  shownLength_ = 0;
}

}  // namespace korax::cli
