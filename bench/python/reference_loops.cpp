// The C side of the Python benchmark: the same calls as the Python loop, made from C in the same
// process, on the same library and the same open device, so that the two times compare directly.
#include <chrono>
#include <cstdint>

#include "api/device_record.h"
#include "korax.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

extern "C" {

// The FIFO size that initialization would have found: the copy driver holds no logic to load,
// and the availability query needs the size.
__attribute__((visibility("default"))) void korax_bench_set_fifo_size(DeviceRecord* record,
                                                                      std::int32_t samples) {
  record->fifoSize = samples;
}

// Seconds taken by `calls` reads of `count` samples, into `buffer` block after block of `blocks`
// (1: the same block each time), the first read into block `first`; -1 when a read fails.
__attribute__((visibility("default"))) double korax_bench_read(
    DeviceRecord* record, std::int32_t count, std::uint16_t* buffer, std::int32_t blocks,
    std::int32_t first, std::int32_t calls) {
  const Clock::time_point start = Clock::now();
  for (std::int32_t i = 0; i < calls; ++i) {
    std::uint16_t* block = buffer + static_cast<std::size_t>((first + i) % blocks) * count;
    if (KORAX_ReadFIFO(record, count, block) != KORAX_SUCCESS) return -1;
  }
  return since(start);
}

// Seconds taken by `calls` availability queries with the overflow flag; -1 when one fails.
__attribute__((visibility("default"))) double korax_bench_available(DeviceRecord* record,
                                                                    std::int32_t calls) {
  std::int32_t available = 0, overflow = 0;
  const Clock::time_point start = Clock::now();
  for (std::int32_t i = 0; i < calls; ++i)
    if (KORAX_GetFIFOReadAvailableOverflow(record, &available, &overflow) != KORAX_SUCCESS)
      return -1;
  return since(start);
}
}
