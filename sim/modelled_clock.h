// The clock on which the virtual device decides the timing its host must meet between two of its
// own operations: a ROM chip's byte-load window (the next byte of a page within 150 us) and the
// end of a program or erase.
//
// A device served in real time (the driver plug-in) shares its host's processor. On a loaded
// machine the host may lose its processor for a while between two bytes of a page (another
// process, another virtual machine), which the real chip, with the host's own processor, never
// sees: the page would close early and the write fail. On the modelled clock an operation takes
// its modelled cost (what the endpoint charges), and a pause of the host counts in full only when
// it is one: a gap between two operations of a millisecond or more (the library sleeps in whole
// milliseconds) once the time the thread waited for a processor is taken out (Linux reports it per
// thread in /proc/thread-self/schedstat). Shorter gaps are the host's own work between two
// operations and take no device time. The real-time pacing of the charges stays: it may slow a
// run down but no longer changes its outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace korax::sim {

// Microseconds the calling thread has spent runnable but waiting for a processor since it
// started; 0 where the host does not say.
std::uint64_t threadWaitMicroseconds();

class ModelledClock final : public platform::Clock {
 public:
  // A gap of at least this much (after taking out waits for a processor) is a pause of the host.
  static constexpr std::uint64_t kPauseMicroseconds = 1000;

  // `threadWait` gives the calling thread's time waiting for a processor so far, in
  // microseconds (threadWaitMicroseconds by default).
  explicit ModelledClock(std::shared_ptr<platform::Clock> real,
                         std::function<std::uint64_t()> threadWait = threadWaitMicroseconds)
      : real_(std::move(real)), threadWait_(std::move(threadWait)) {}

  std::uint64_t nowMicroseconds() override;
  void sleepMicroseconds(std::uint64_t us) override;
  // Counts the cost on the modelled clock and waits it out on the real one.
  void charge(std::uint64_t us) override;

 private:
  // Brings the modelled time up to now; called with the mutex held.
  void advance();

  std::shared_ptr<platform::Clock> real_;
  std::function<std::uint64_t()> threadWait_;
  std::mutex mutex_;
  bool started_ = false;
  std::uint64_t modelled_ = 0;
  std::uint64_t charged_ = 0;  // modelled cost since the last advance
  std::uint64_t lastReal_ = 0;
  std::uint64_t lastWaited_ = 0;
  std::thread::id lastThread_;
};

}  // namespace korax::sim
