// How long KORAX_Initialize takes on the virtual device on the real clock (the plug-in's mode),
// against its floor: the sleeps the sequence asks for (the image loads' pauses, the self-test
// run's waits) plus the USB latency the virtual Dravik really waits for every transfer on the
// bus. Both are requested from the clock, which adds them up; the ratio of the measured time to
// that sum is what our code and the model cost on top. Each sleep also costs this machine its own
// wake-up delay (tens of microseconds on a busy host, on each of the Dravik's ~1900 bus waits), so
// the same sleeps are also replayed alone in the same run: the ratio to that replay is what our
// code and the model add to what the sleeps cost here. The driver operations of one
// initialization are counted from the wire trace of a run on the virtual clock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korax.h"
#include "platform/clock.h"
#include "platform/hosted_platform.h"
#include "sim/virtual_device.h"

namespace {

using korax::platform::Clock;
using korax::platform::HostedConfig;
using korax::platform::HostedPlatform;
using korax::platform::RealClock;
using korax::platform::ScopedServices;
using korax::platform::VirtualClock;
using korax::sim::DeviceKind;
using korax::sim::VirtualDevice;
using korax::sim::VirtualDeviceOptions;

// The real clock, adding up every sleep asked of it and keeping the latest ones in order.
class FloorClock final : public Clock {
 public:
  std::uint64_t nowMicroseconds() override { return real_.nowMicroseconds(); }
  void sleepMicroseconds(std::uint64_t us) override {
    requested_.fetch_add(us, std::memory_order_relaxed);
    if (recording_) sleeps_.push_back(us);
    real_.sleepMicroseconds(us);
  }
  void charge(std::uint64_t) override {}
  std::uint64_t requested() const { return requested_.load(std::memory_order_relaxed); }

  // Keeps the sleeps asked for from now on (the bench runs one thread: no lock needed).
  void record() {
    sleeps_.clear();
    recording_ = true;
  }
  // Sleeps the recorded sleeps again, nothing else in between; the time they took.
  std::chrono::steady_clock::duration replay() {
    recording_ = false;
    const auto start = std::chrono::steady_clock::now();
    for (const std::uint64_t us : sleeps_) real_.sleepMicroseconds(us);
    return std::chrono::steady_clock::now() - start;
  }

 private:
  RealClock real_;
  std::atomic<std::uint64_t> requested_{0};
  bool recording_ = false;
  std::vector<std::uint64_t> sleeps_;
};

// One device on a hosted platform with `clock`, opened. No firmware file is anywhere (no current
// or system directory, no registry): the Dravik keeps its firmware.
class OpenedDevice {
 public:
  OpenedDevice(VirtualDeviceOptions options, std::shared_ptr<Clock> clock)
      : device_(options, clock), record_(16500) {
    HostedConfig config;
    config.clock = std::move(clock);
    config.currentDirectory = "/nonexistent/korax-bench";
    device_.attach(config);
    platform_ = std::make_unique<HostedPlatform>(config);
    scoped_ = std::make_unique<ScopedServices>(*platform_);
    const bool dravik = options.kind == DeviceKind::kDravik;
    status_ = KORAX_Open(record(), dravik ? KORAX_SELECTOR_DRAVIK(0) : KORAX_SELECTOR_PCI(0));
  }
  ~OpenedDevice() {
    if (status_ == KORAX_SUCCESS) KORAX_Close(record());
  }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(record_.data()); }
  VirtualDevice& device() { return device_; }
  int32_t openStatus() const { return status_; }

 private:
  VirtualDevice device_;
  std::vector<std::uint8_t> record_;
  std::unique_ptr<HostedPlatform> platform_;
  std::unique_ptr<ScopedServices> scoped_;
  int32_t status_;
};

// Driver operations in trace lines; a line "... x N" stands for N operations.
std::uint64_t operationsOf(const std::vector<std::string>& lines) {
  std::uint64_t count = 0;
  for (const std::string& line : lines) {
    const auto times = line.rfind(" x ");
    count += times == std::string::npos ? 1 : std::stoull(line.substr(times + 3));
  }
  return count;
}

// The driver operations of one initialization, on the virtual clock with the trace on.
std::uint64_t initializationOperations(const VirtualDeviceOptions& options) {
  OpenedDevice opened(options, std::make_shared<VirtualClock>());
  opened.device().trace().clear();
  if (KORAX_Initialize(opened.record(), 0) != KORAX_SUCCESS) return 0;
  return operationsOf(opened.device().trace().lines());
}

void initializeOnTheRealClock(benchmark::State& state, DeviceKind kind) {
  VirtualDeviceOptions options;
  options.kind = kind;
  options.keepGroundTruth = false;
  const std::uint64_t operations = initializationOperations(options);
  options.traceEnabled = false;  // the trace's formatting is no part of the library's time
  auto clock = std::make_shared<FloorClock>();
  OpenedDevice opened(options, clock);
  if (opened.openStatus() != KORAX_SUCCESS) return state.SkipWithError("the device did not open");

  std::chrono::steady_clock::duration measured{};
  std::chrono::steady_clock::duration replayed{};
  std::uint64_t floor = 0;
  for (auto _ : state) {
    clock->record();
    const std::uint64_t before = clock->requested();
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = KORAX_Initialize(opened.record(), 0);
    measured += std::chrono::steady_clock::now() - start;
    floor += clock->requested() - before;
    if (status != KORAX_SUCCESS) return state.SkipWithError("the initialization failed");
    state.PauseTiming();
    replayed += clock->replay();
    state.ResumeTiming();
  }
  const double seconds = std::chrono::duration<double>(measured).count();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ms"] = 1e3 * seconds / iterations;
  state.counters["floor_ms"] = 1e-3 * static_cast<double>(floor) / iterations;
  state.counters["ratio_to_floor"] = 1e6 * seconds / static_cast<double>(floor);
  state.counters["sleeps_replayed_ms"] =
      1e3 * std::chrono::duration<double>(replayed).count() / iterations;
  state.counters["ratio_to_sleeps_replayed"] =
      seconds / std::chrono::duration<double>(replayed).count();
  state.counters["driver_operations"] = static_cast<double>(operations);
}

void BM_InitializePciCard(benchmark::State& state) {
  initializeOnTheRealClock(state, DeviceKind::kPciCard);
}
void BM_InitializeDravik(benchmark::State& state) {
  initializeOnTheRealClock(state, DeviceKind::kDravik);
}
BENCHMARK(BM_InitializePciCard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InitializeDravik)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
