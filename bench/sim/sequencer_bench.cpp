// How fast the virtual device simulates an acquisition: the sequencer works through the
// 1,048,576-sample FIFO, one output and one input per step, while the host writes outputs ahead and
// reads the inputs as it goes. Reported as simulated samples per second of host time, and as the
// ratio of that work's time to a memcpy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "sim/fifo_sequencer.h"

namespace {

using korax::sim::FifoSequencer;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFifo = 0x100000;
constexpr std::uint32_t kBlock = 65536;  // samples per host transfer
constexpr std::uint16_t kOutputAndInput = 0x1800;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_SequencerOverTheFifo(benchmark::State& state) {
  auto clock = std::make_shared<korax::platform::VirtualClock>();
  FifoSequencer fifo(kFifo, clock);
  fifo.groundTruth().enabled = false;
  fifo.setSequenceLength(1);
  fifo.storeEntry(kOutputAndInput);
  fifo.setInterval(1);  // one step per microsecond of device time
  std::vector<std::uint16_t> outputs(kBlock), inputs(kBlock), copy(kBlock);
  for (std::uint32_t i = 0; i < kBlock; ++i) outputs[i] = static_cast<std::uint16_t>(i * 3);
  fifo.hostWrite(outputs.data(), kBlock);  // one block ahead
  fifo.startAt(clock->nowMicroseconds());

  Clock::duration model{}, reference{};
  std::uint64_t samples = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    fifo.hostWrite(outputs.data(), kBlock);
    clock->advance(kBlock);
    fifo.hostRead(inputs.data(), kBlock);
    const auto t1 = Clock::now();
    std::memcpy(copy.data(), outputs.data(), kBlock * 2);  // the same bytes, both ways
    std::memcpy(inputs.data(), copy.data(), kBlock * 2);
    benchmark::DoNotOptimize(inputs.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    model += t1 - t0;
    reference += t2 - t1;
    samples += kBlock;
  }
  if (fifo.overflow()) state.SkipWithError("the host fell behind the sequencer");
  state.counters["samples_per_second"] = static_cast<double>(samples) / seconds(model);
  state.counters["ratio_to_memcpy"] = seconds(model) / seconds(reference);
}
BENCHMARK(BM_SequencerOverTheFifo);

}  // namespace

BENCHMARK_MAIN();
