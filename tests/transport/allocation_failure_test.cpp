// An allocation that fails inside a device function gives its documented failure, 30, instead of
// an exception escaping into a C caller. This program replaces the global operator new so that a
// test can make every allocation fail for the length of one call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/failing_allocations.h"
#include "transport/device_fixture.h"

namespace korax::testing {
namespace {

TEST_F(DeviceFixture, AnAllocationFailureInOpenIsOutOfMemoryAndLeavesNoDevice) {
  install();
  int32_t status = KORAX_SUCCESS;
  {
    FailingAllocations failing;
    status = KORAX_Open(record(), KORAX_SELECTOR_PCI(0));
  }
  EXPECT_EQ(status, KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(KORAX_SingleWriteROM34(record(), 0, 0x1002), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_THAT(trace(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace korax::testing
