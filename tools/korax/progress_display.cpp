#include "tools/korax/progress_display.h"

#include <cinttypes>
#include <cstdio>

namespace korax::cli {

bool ProgressDisplay::due() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return false;
  next_ = now + std::chrono::milliseconds(200);
  return true;
}

void ProgressDisplay::show(const Progress& progress) {
  if (!enabled_) return;
  const double rate = progress.seconds > 0 ? progress.samples / progress.seconds : 0;
  std::fprintf(stderr,
               "\r%12" PRIu64
               " samples  %10.0f samples/s  FIFO %5.1f%%  overflow %-3s  "
               "clipping %-3s",
               progress.samples, rate, 100 * progress.fifoFill, progress.overflow ? "yes" : "no",
               progress.clipping ? "yes" : "no");
  std::fflush(stderr);
  shown_ = true;
}

void ProgressDisplay::finish() {
  if (shown_) std::fputc('\n', stderr);
  shown_ = false;
}

}  // namespace korax::cli
