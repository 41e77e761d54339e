// The acquisition loop's calls against a driver that answers at once (bench/acquisition/
// copy_driver.h), on the PCI card's NT driver and on the Dravik at firmware 6.0 (65,536-byte bulk
// blocks):
//
// - KORAX_ReadFIFO and KORAX_WriteFIFO of 64K-sample blocks, each against a memcpy of the same
//   bytes measured in the same iterations: speed_ratio = memcpy time / call time (goal: at least
//   0.9, the library adding nothing but its few words to the one copy the driver makes);
// - one hot-loop call (KORAX_GetFIFOReadAvailableOverflow, a small KORAX_ReadFIFO):
//   nanoseconds_per_call (goal: at most 100), and its driver operations counted from the wire trace
//   against the fewest the device's protocol allows;
// - the same loop on the virtual device, in samples per second.
//
// Times are the fastest of the iterations (see Fastest). The driver's own time is not charged (a
// driver call costs 0 µs here); the record's FIFO size is set as initialization would set it,
// since the copy driver holds no logic to initialize.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/device_record.h"
#include "copy_driver.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "platform/trace.h"
#include "sim/virtual_device.h"

namespace {

using namespace korax;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kBlockSamples = 65536;
constexpr std::int32_t kSmallReadSamples = 16;  // 32 bytes: one request on the Dravik
constexpr std::uint32_t kDravikFirmware = 0x60000;
constexpr int kCallsPerBatch = 1000;
constexpr std::int32_t kLoopInterval = 2;  // µs per sample on the virtual device

enum class Kind { kPci, kDravik };

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The fastest of the times measured: the machine's other work (preemption, a neighbour's cache
// traffic) only ever adds time, so the fastest run is the one that shows the code's own cost.
struct Fastest {
  Clock::duration time = Clock::duration::max();
  void add(Clock::duration d) { time = std::min(time, d); }
  double seconds() const { return std::chrono::duration<double>(time).count(); }
};

// A device opened by the library on the copy driver, with a trace of its driver operations when
// asked for one.
class CopyDevice {
 public:
  explicit CopyDevice(Kind kind, std::shared_ptr<platform::Trace> trace = nullptr)
      : driver_(std::make_shared<bench::CopyDriver>(kBlockSamples * 2,
                                                    bench::dravikInformation(8, kDravikFirmware))) {
    platform::HostedConfig config;
    config.currentDirectory = "/nonexistent/korax-bench";  // no marker file counts
    config.driverCallMicroseconds = 0;
    config.providers.push_back(driver_);
    config.trace = std::move(trace);
    platform_.emplace(std::move(config));
    scoped_.emplace(*platform_);
    opened_ = KORAX_Open(record(), kind == Kind::kPci ? KORAX_SELECTOR_PCI(0)
                                                      : KORAX_SELECTOR_DRAVIK(0)) == 0;
    record()->fifoSize = 0x100000;
  }
  ~CopyDevice() {
    if (opened_) KORAX_Close(record());
  }

  bool opened() const { return opened_; }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  bench::CopyDriver& driver() { return *driver_; }

 private:
  std::shared_ptr<bench::CopyDriver> driver_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(kDeviceRecordSize, 0);
  bool opened_ = false;
};

using Call = std::function<std::int32_t(DeviceRecord*)>;

// The driver operations of one call in the loop's steady state: the call is made once to settle
// the select cache as the loop leaves it, then counted from the trace.
std::uint64_t driverOperations(Kind kind, const Call& call) {
  auto trace = std::make_shared<platform::Trace>();
  CopyDevice device(kind, trace);
  call(device.record());
  trace->clear();
  call(device.record());
  return trace->operations();
}

// The fewest driver operations the device's protocol allows for a call, with the port cache.
// PCI: a command word is a select of port 0 and one write, a data run a select of port 4 and one
// transfer; a position read is two such pairs. The Dravik at 6.0: request 217 gives the position; a
// read of at most 64 bytes is one request 237, a longer one a request 208 and a bulk read per
// 65,536 bytes; a data-register run is one bulk write, and no select word goes before it.
std::uint64_t fewest(Kind kind, std::uint64_t pci, std::uint64_t dravik) {
  return kind == Kind::kPci ? pci : dravik;
}

void reportOperations(benchmark::State& state, Kind kind, const Call& call, std::uint64_t minimum) {
  const std::uint64_t operations = driverOperations(kind, call);
  state.counters["driver_operations"] = static_cast<double>(operations);
  state.counters["minimum_operations"] = static_cast<double>(minimum);
  if (operations != minimum) state.SkipWithError("more driver operations than the minimum");
}

// A block transfer against a memcpy of the same bytes in the same iterations: from the caller's
// `written` samples, or for a read (null) from the block the driver delivers.
void compareWithMemcpy(benchmark::State& state, Kind kind, const Call& call,
                       const std::uint16_t* written, std::uint64_t minimum) {
  CopyDevice device(kind);
  if (!device.opened()) return state.SkipWithError("the copy driver did not open");
  bench::PageBuffer<std::uint8_t> copy(kBlockSamples * 2);
  const void* from = written != nullptr ? static_cast<const void*>(written)
                                        : static_cast<const void*>(device.driver().prepared());
  Fastest library, reference;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::int32_t status = call(device.record());
    const auto t1 = Clock::now();
    std::memcpy(copy.data(), from, copy.size());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    library.add(t1 - t0);
    reference.add(t2 - t1);
    if (status != 0) return state.SkipWithError("the call failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockSamples * 2);
  state.counters["speed_ratio"] = reference.seconds() / library.seconds();
  reportOperations(state, kind, call, minimum);
}

void ReadFifoBlock(benchmark::State& state, Kind kind) {
  bench::PageBuffer<std::uint16_t> buffer(kBlockSamples);
  compareWithMemcpy(
      state, kind,
      [&](DeviceRecord* record) { return KORAX_ReadFIFO(record, kBlockSamples, buffer.data()); },
      nullptr, fewest(kind, 4, 4));
}

void WriteFifoBlock(benchmark::State& state, Kind kind) {
  bench::PageBuffer<std::uint16_t> samples(kBlockSamples, 0x1234);
  compareWithMemcpy(
      state, kind,
      [&](DeviceRecord* record) { return KORAX_WriteFIFO(record, kBlockSamples, samples.data()); },
      samples.data(), fewest(kind, 4, 1));
}

// One hot-loop call, timed over batches.
void hotLoopCall(benchmark::State& state, Kind kind, const Call& call, std::uint64_t minimum) {
  CopyDevice device(kind);
  if (!device.opened()) return state.SkipWithError("the copy driver did not open");
  std::int32_t failures = 0;
  Fastest batch;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerBatch; ++i) failures += call(device.record()) != 0;
    batch.add(Clock::now() - start);
  }
  if (failures != 0) return state.SkipWithError("the call failed");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kCallsPerBatch);
  state.counters["nanoseconds_per_call"] = batch.seconds() * 1e9 / kCallsPerBatch;
  reportOperations(state, kind, call, minimum);
}

void ReadAvailableOverflow(benchmark::State& state, Kind kind) {
  std::int32_t available = 0, overflow = 0;
  hotLoopCall(
      state, kind,
      [&](DeviceRecord* record) {
        return KORAX_GetFIFOReadAvailableOverflow(record, &available, &overflow);
      },
      fewest(kind, 8, 1));
}

void SmallReadFifo(benchmark::State& state, Kind kind) {
  std::vector<std::uint16_t> buffer(kSmallReadSamples);
  hotLoopCall(
      state, kind,
      [&](DeviceRecord* record) {
        return KORAX_ReadFIFO(record, kSmallReadSamples, buffer.data());
      },
      fewest(kind, 4, 1));
}

// The caller's loop on the virtual device (virtual clock): read availability with overflow, read
// what is there, write availability, write as much, while the device samples every two
// microseconds (the PCI bus moves a word in half of one) and takes an output at each step.
// samples_per_second counts the samples read per second of host time; ratio_to_memcpy is the
// loop's time over that of a memcpy of the same bytes both ways (as in sim_sequencer_bench: the
// virtual device's own work per sample is most of it).
class VirtualLoop {
 public:
  explicit VirtualLoop(Kind kind) {
    sim::VirtualDeviceOptions options;
    options.kind = kind == Kind::kPci ? sim::DeviceKind::kPciCard : sim::DeviceKind::kDravik;
    options.usbFirmwareVersion = kDravikFirmware;
    options.keepGroundTruth = false;
    options.traceEnabled = false;
    device_.emplace(options, clock_);
    platform::HostedConfig config;
    config.currentDirectory = "/nonexistent/korax-bench";
    config.clock = clock_;
    device_->attach(config);
    platform_.emplace(std::move(config));
    scoped_.emplace(*platform_);
    ready_ = KORAX_Open(record(), kind == Kind::kPci ? KORAX_SELECTOR_PCI(0)
                                                     : KORAX_SELECTOR_DRAVIK(0)) == 0 &&
             KORAX_Initialize(record(), 0) == 0 && start();
  }
  ~VirtualLoop() { KORAX_Close(record()); }

  bool ready() const { return ready_; }

  // One turn of the loop after `elapsed` microseconds of device time: the samples read.
  std::int32_t turn(std::uint64_t elapsed) {
    clock_->advance(elapsed);
    std::int32_t available = 0, overflow = 0;
    if (KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow) != 0 || overflow != 0)
      return -1;
    const std::int32_t count = std::min(available, kBlockSamples);
    if (count > 0 && KORAX_ReadFIFO(record(), count, samples_.data()) != 0) return -1;
    std::int32_t room = 0;
    if (KORAX_GetFIFOWriteAvailable(record(), &room) != 0) return -1;
    room = std::min(room, kBlockSamples);
    if (room > 0 && KORAX_WriteFIFO(record(), room, samples_.data()) != 0) return -1;
    return count;
  }

 private:
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  bool start() {
    const std::int32_t sequence[] = {0x1800};  // DAC 0 takes the output, input 0 is sampled
    std::int32_t room = 0;
    return KORAX_SetSequence(record(), 1, sequence) == 0 &&
           KORAX_SetSamplingInterval(record(), kLoopInterval, 0) == 0 &&
           KORAX_InitializeAcquisition(record()) == 0 &&
           KORAX_GetFIFOWriteAvailable(record(), &room) == 0 &&
           KORAX_WriteFIFO(record(), std::min(room, kBlockSamples), samples_.data()) == 0 &&
           KORAX_Start(record(), 0, 0, 1, 0) == 0;
  }

  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  std::optional<sim::VirtualDevice> device_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(kDeviceRecordSize, 0);
  std::vector<std::uint16_t> samples_ = std::vector<std::uint16_t>(kBlockSamples, 0x1234);
  bool ready_ = false;
};

void VirtualDeviceLoop(benchmark::State& state, Kind kind) {
  VirtualLoop loop(kind);
  if (!loop.ready()) return state.SkipWithError("the virtual device did not start");
  bench::PageBuffer<std::uint16_t> from(kBlockSamples, 0x1234), to(kBlockSamples);
  Clock::duration loopTime{}, reference{};
  std::uint64_t samples = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // 65,536 µs of device time: half a block of samples, and the bus time of the transfers.
    const std::int32_t count = loop.turn(kBlockSamples);
    const auto t1 = Clock::now();
    if (count < 0) return state.SkipWithError("the loop failed or overflowed");
    std::memcpy(to.data(), from.data(), static_cast<std::size_t>(count) * 2);  // in
    std::memcpy(from.data(), to.data(), static_cast<std::size_t>(count) * 2);  // and out
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    loopTime += t1 - t0;
    reference += t2 - t1;
    samples += static_cast<std::uint64_t>(count);
  }
  state.counters["samples_per_second"] = static_cast<double>(samples) / seconds(loopTime);
  state.counters["ratio_to_memcpy"] = seconds(loopTime) / seconds(reference);
}

BENCHMARK_CAPTURE(ReadFifoBlock, pci, Kind::kPci);
BENCHMARK_CAPTURE(ReadFifoBlock, dravik, Kind::kDravik);
BENCHMARK_CAPTURE(WriteFifoBlock, pci, Kind::kPci);
BENCHMARK_CAPTURE(WriteFifoBlock, dravik, Kind::kDravik);
BENCHMARK_CAPTURE(ReadAvailableOverflow, pci, Kind::kPci);
BENCHMARK_CAPTURE(ReadAvailableOverflow, dravik, Kind::kDravik);
BENCHMARK_CAPTURE(SmallReadFifo, pci, Kind::kPci);
BENCHMARK_CAPTURE(SmallReadFifo, dravik, Kind::kDravik);
BENCHMARK_CAPTURE(VirtualDeviceLoop, pci, Kind::kPci);
BENCHMARK_CAPTURE(VirtualDeviceLoop, dravik, Kind::kDravik);

}  // namespace

BENCHMARK_MAIN();
