// Two devices driven at once from two threads, each with its own record: a PCI card and a Dravik
// behind the virtual device's plug-in, on the real clock, as two acquisition programs in one
// process would. Records of different devices are independent; the library's shared state (the
// hosted platform, the plug-in's table, the position tables) must stay consistent under
// contention. The ThreadSanitizer build (preset tsan) runs this test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "korax.h"

namespace {

struct RunResult {
  std::string failure;  // the first call that failed, with its status; empty when none did
  std::int64_t samples = 0;
  std::uint32_t distinct = 0;  // different sample values seen (a live signal, not one word)
};

bool check(RunResult& result, const char* call, std::int32_t status) {
  if (status == KORAX_SUCCESS) return true;
  if (result.failure.empty())
    result.failure = std::string(call) + " gave " + std::to_string(status);
  return false;
}

// Opens, initializes and streams `frames` frames of inputs 0 and 1 from one device.
RunResult acquire(std::int32_t selector, std::int64_t frames) {
  RunResult result;
  std::vector<std::uint8_t> storage(static_cast<std::size_t>(KORAX_GetStructureSize()));
  auto* device = reinterpret_cast<DeviceRecord*>(storage.data());
  const std::int32_t sequence[] = {0x0800, 0x0801};
  const std::int32_t ranges[8] = {};
  if (check(result, "KORAX_Open", KORAX_Open(device, selector)) &&
      check(result, "KORAX_Initialize", KORAX_Initialize(device, 0)) &&
      check(result, "KORAX_SetRange", KORAX_SetRange(device, ranges)) &&
      check(result, "KORAX_SetSequence", KORAX_SetSequence(device, 2, sequence)) &&
      check(result, "KORAX_SetSamplingInterval", KORAX_SetSamplingInterval(device, 10, 0)) &&
      check(result, "KORAX_InitializeAcquisition", KORAX_InitializeAcquisition(device)) &&
      check(result, "KORAX_Start", KORAX_Start(device, 0, 0, 0, 0))) {
    std::vector<std::uint16_t> block(4096);
    std::vector<bool> seen(65536);
    const std::int64_t wanted = frames * 2;
    while (result.samples < wanted) {
      std::int32_t available = 0;
      std::int32_t overflow = 0;
      if (!check(result, "KORAX_GetFIFOReadAvailableOverflow",
                 KORAX_GetFIFOReadAvailableOverflow(device, &available, &overflow)))
        break;
      if (overflow != 0) {
        result.failure = "the FIFO overflowed";
        break;
      }
      const auto count = static_cast<std::int32_t>(
          std::min<std::int64_t>({available, wanted - result.samples, 4096}));
      if (count == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (!check(result, "KORAX_ReadFIFO", KORAX_ReadFIFO(device, count, block.data()))) break;
      for (std::int32_t i = 0; i < count; ++i) {
        if (!seen[block[i]]) ++result.distinct;
        seen[block[i]] = true;
      }
      result.samples += count;
    }
    check(result, "KORAX_Stop", KORAX_Stop(device));
  }
  KORAX_Close(device);
  return result;
}

TEST(TwoDevices, StreamFromTwoThreadsAtOnce) {
  ::setenv("KORAX_DRIVER_PLUGIN", KORAX_SIM_PLUGIN_PATH, 1);
  ::setenv("KORAX_SIM_DEVICES", "pci:0,dravik:0", 1);
  constexpr std::int64_t kFrames = 50000;  // half a second at 10 us a step, two steps a frame
  RunResult pci, dravik;
  std::thread first([&] { pci = acquire(KORAX_SELECTOR_PCI(0), kFrames); });
  std::thread second([&] { dravik = acquire(KORAX_SELECTOR_DRAVIK(0), kFrames); });
  first.join();
  second.join();
  for (const auto* run : {&pci, &dravik}) {
    const char* which = run == &pci ? "PCI card" : "Dravik";
    EXPECT_EQ(run->failure, "") << which;
    EXPECT_EQ(run->samples, 2 * kFrames) << which;
    EXPECT_GT(run->distinct, 100u) << which << ": the virtual inputs move";
  }
}

}  // namespace
