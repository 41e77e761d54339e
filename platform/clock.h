// Time source of the platform layer: tick count and sleeps.
//
// The library only ever asks for ticks and sleeps through the platform; the hosted platform answers
// from a Clock. A VirtualClock makes every wait deterministic: sleeps advance it, and each driver
// operation advances it by that operation's modelled cost, so busy-poll loops reach their limits
// without real waiting. The virtual device runs on the same clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace korax::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since an arbitrary origin; never decreases.
  virtual std::uint64_t nowMicroseconds() = 0;
  // Blocks (or, on a virtual clock, advances) for the given time.
  virtual void sleepMicroseconds(std::uint64_t us) = 0;
  // Charges the cost of a device operation. A real clock ignores it: real time passes by itself.
  virtual void charge(std::uint64_t us) = 0;

  std::uint32_t tickCountMilliseconds() {
    return static_cast<std::uint32_t>(nowMicroseconds() / 1000);
  }
};

class RealClock final : public Clock {
 public:
  std::uint64_t nowMicroseconds() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void sleepMicroseconds(std::uint64_t us) override {
    if (us < kSpinBelowMicroseconds) return spin(us);
    if (us < kPreciseBelowMicroseconds) return sleepPrecisely(us);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
  void charge(std::uint64_t) override {}

 private:
  // Linux lets a sleep end up to 50 us late by default (timer slack): a third more on each of the
  // virtual Dravik's 125 us bus waits. Waits shorter than a millisecond are slept with a slack of
  // 1 us, and the thread's own slack is restored afterwards; the library's own sleeps are whole
  // milliseconds and keep the default.
  static constexpr std::uint64_t kPreciseBelowMicroseconds = 1000;
  // A sleep costs a system call and a wake-up, tens of microseconds at best and far more on a busy
  // host: the virtual device's few-microsecond busy waits would stretch a PCI bus write past the
  // page ROM's byte-load window. Those are waited out on the clock instead.
  static constexpr std::uint64_t kSpinBelowMicroseconds = 20;
  void spin(std::uint64_t us) {
    const std::uint64_t end = nowMicroseconds() + us;
    while (nowMicroseconds() < end) {
    }
  }
  static void sleepPrecisely(std::uint64_t us) {
#if defined(__linux__)
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    if (slack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
#else
    std::this_thread::sleep_for(std::chrono::microseconds(us));
#endif
  }
};

// The real clock of a virtual device that must take the time the hardware takes: each charge is
// waited out. The library's fixed waits are counted in register reads (a ROM write's spins), and a
// model answering in a fraction of a microsecond would end them long before the chip is done.
class PacedClock final : public Clock {
 public:
  std::uint64_t nowMicroseconds() override { return real_.nowMicroseconds(); }
  void sleepMicroseconds(std::uint64_t us) override { real_.sleepMicroseconds(us); }
  void charge(std::uint64_t us) override { real_.sleepMicroseconds(us); }

 private:
  RealClock real_;
};

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::uint64_t startMicroseconds = 0) : now_(startMicroseconds) {}
  std::uint64_t nowMicroseconds() override { return now_.load(std::memory_order_relaxed); }
  void sleepMicroseconds(std::uint64_t us) override { advance(us); }
  void charge(std::uint64_t us) override { advance(us); }
  void advance(std::uint64_t us) { now_.fetch_add(us, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace korax::platform
