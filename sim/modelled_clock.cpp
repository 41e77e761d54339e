/*
 * Keeps a modelled time that moves only when it is read: charges gather in between, and the next
 * reading adds them together with any long pause of the host. The state between readings is shared
 * by all threads under one mutex.
 */
#include "sim/modelled_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace korax::sim {
namespace {

#if defined(__linux__)
// The calling thread's schedstat file, open for as long as the thread lives.
class SchedstatFile {
 public:
  SchedstatFile() : fd_(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~SchedstatFile() {
    if (fd_ >= 0) close(fd_);
  }
  SchedstatFile(const SchedstatFile&) = delete;
  SchedstatFile& operator=(const SchedstatFile&) = delete;

  // The second field: nanoseconds spent waiting on a run queue.
  std::uint64_t waitNanoseconds() const {
    char text[96];
    // Reading at offset 0 gives fresh figures each time from the one open descriptor; the byte
    // held back leaves room for the terminator.
    const ssize_t length = fd_ >= 0 ? pread(fd_, text, sizeof text - 1, 0) : -1;
    if (length <= 0) return 0;
    text[length] = '\0';
    char* end = nullptr;
    std::strtoull(text, &end, 10);  // time on a processor
    return std::strtoull(end, nullptr, 10);
  }

 private:
  int fd_;
};
#endif

}  // namespace

std::uint64_t threadWaitMicroseconds() {
#if defined(__linux__)
  // One file per thread, because the path resolves to the thread that opens it.
  thread_local const SchedstatFile file;
  return file.waitNanoseconds() / 1000;
#else
  return 0;
#endif
}

std::uint64_t ModelledClock::nowMicroseconds() {
  const std::lock_guard lock(mutex_);
  advance();
  return modelled_;
}

void ModelledClock::sleepMicroseconds(std::uint64_t us) {
  charge(us);
}

void ModelledClock::charge(std::uint64_t us) {
  {
    // The lock ends before the real clock waits, so other threads can read the time meanwhile.
    const std::lock_guard lock(mutex_);
    charged_ += us;
  }
  real_->charge(us);
}

void ModelledClock::advance() {
  const std::uint64_t real = real_->nowMicroseconds();
  const std::uint64_t waited = threadWait_();
  const std::thread::id thread = std::this_thread::get_id();
  if (!started_) {
    // The first reading adopts the real time as the origin.
    modelled_ = real;
    started_ = true;
  } else {
    const std::uint64_t gap = real - lastReal_;
    // Another thread's wait says nothing about this gap.
    const std::uint64_t preempted =
        thread == lastThread_ && waited > lastWaited_ ? std::min(waited - lastWaited_, gap) : 0;
    // Comparing before subtracting keeps the unsigned result from wrapping. With 200 charged and
    // 1500 preempted, a gap of 5000 leaves 3300 idle and adds 3500; a gap of 1900 leaves 200 idle,
    // which is dropped, and adds only the 200 charged.
    const std::uint64_t idle = gap - preempted > charged_ ? gap - preempted - charged_ : 0;
    modelled_ += charged_ + (idle >= kPauseMicroseconds ? idle : 0);
  }
  charged_ = 0;
  lastReal_ = real;
  lastWaited_ = waited;
  lastThread_ = thread;
}

}  // namespace korax::sim
