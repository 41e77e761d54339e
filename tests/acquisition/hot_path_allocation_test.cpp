// The calls of the acquisition loop allocate nothing: this program replaces the global operator
// new so that every allocation fails while the loop runs, on a driver that answers at once and
// keeps no trace.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/device_record.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "sim/recording_driver.h"
#include "support/failing_allocations.h"

namespace korax::testing {
namespace {

// Opens a device through hosted services backed by a recording driver, then makes six FIFO calls
// in a scope where allocation fails. Their statuses go into a local array and are checked after
// that scope, since building a gtest failure message can itself allocate. Driver, services and
// sample block are therefore all set up before it.
struct LoopCase {
  const char* name;
  std::int32_t selector;
  std::uint8_t firmwareMajor;  // the Dravik's
  std::uint8_t firmwareMinor;
};

class HotPath : public ::testing::TestWithParam<LoopCase> {};

TEST_P(HotPath, AllocatesNothing) {
  auto driver = std::make_shared<sim::RecordingDriver>();
  // The minor version comes before the major: case 5.2 gives 0x5A, 8, 2, 5, then zeros.
  driver->usbInfo = {0x5A, 8, GetParam().firmwareMinor, GetParam().firmwareMajor, 0, 0, 0, 0};
  platform::HostedConfig config;
  config.currentDirectory = "/nonexistent/korax-test";
  config.clock = std::make_shared<platform::VirtualClock>();
  config.providers.push_back(driver);
  platform::HostedPlatform hosted(config);
  platform::ScopedServices scoped(hosted);
  std::vector<std::uint8_t> storage(16500, 0);
  auto* record = reinterpret_cast<DeviceRecord*>(storage.data());
  ASSERT_EQ(KORAX_Open(record, GetParam().selector), KORAX_SUCCESS);
  // Set after the open succeeds; 0x100000 is 1,048,576, sixteen times the 65,536-sample block
  // moved below.
  record->fifoSize = 0x100000;
  std::vector<std::uint16_t> block(65536, 0x1234);
  std::int32_t statuses[6] = {-1, -1, -1, -1, -1, -1};
  {
    // Lives until the closing brace, so the checks and KORAX_Close run with allocation working
    // again.
    FailingAllocations failing;
    std::int32_t available = 0;
    std::int32_t overflow = 0;
    statuses[0] = KORAX_GetFIFOWriteAvailable(record, &available);
    statuses[1] = KORAX_WriteFIFO(record, 65536, block.data());
    statuses[2] = KORAX_GetFIFOReadAvailableOverflow(record, &available, &overflow);
    statuses[3] = KORAX_ReadFIFO(record, 65536, block.data());
    statuses[4] = KORAX_ReadFIFO(record, 100, block.data());
    statuses[5] = KORAX_GetFIFOReadAvailable(record, &available);
  }
  // EXPECT rather than ASSERT, so a failed status still lets the record be closed.
  for (const std::int32_t status : statuses) EXPECT_EQ(status, KORAX_SUCCESS);
  KORAX_Close(record);
}

// gtest accepts only letters, digits and underscores in these names, hence Dravik5_2.
INSTANTIATE_TEST_SUITE_P(Transports, HotPath,
                         ::testing::Values(LoopCase{"PciNt", KORAX_SELECTOR_PCI(0), 0, 0},
                                           LoopCase{"Dravik5_2", KORAX_SELECTOR_DRAVIK(0), 5, 2},
                                           LoopCase{"Dravik6_0", KORAX_SELECTOR_DRAVIK(0), 6, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korax::testing
