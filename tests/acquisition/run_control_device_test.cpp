// Run control end to end on the virtual device: the combined set-up starts a run that acquires the
// device's samples, a sequence loaded without an interval is followed by the interval again, and
// the Dravik's timers time a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acquisition/running_acquisition.h"
#include "korax.h"

namespace korax::testing {
namespace {

using sim::DeviceKind;

using VirtualSetup = RunningAcquisitionTest;

// Step by step below firmware 2.4, request 230 from it: either way the run goes with the sequence
// and interval given, and the samples read are the ones the device produced.
TEST_P(VirtualSetup, CombinedSetUpStartsARunThatAcquires) {
  const std::int32_t sequence[] = {0x0801, 0x0802, 0x0805};
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 1, 1, 3, sequence, 25, 0, 1, 0, 0, 1, 0),
            KORAX_SUCCESS);
  EXPECT_TRUE(device().sequencer().running());
  EXPECT_EQ(device().sequencer().interval(), 25);
  EXPECT_EQ(record()->fifoIsReset, 0);
  clock().advance(25 * 200);
  std::int32_t available = 0;
  ASSERT_EQ(KORAX_GetFIFOReadAvailable(record(), &available), KORAX_SUCCESS);
  ASSERT_GE(available, 150);
  std::vector<std::uint16_t> samples(available);
  ASSERT_EQ(KORAX_ReadFIFO(record(), available, samples.data()), KORAX_SUCCESS);
  const std::vector<std::uint16_t>& truth = device().groundTruth().inputs;
  ASSERT_GE(truth.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), truth.begin()));
  ASSERT_EQ(KORAX_StopAndInitialize(record(), 1, 1), KORAX_SUCCESS);
  EXPECT_FALSE(device().sequencer().running());
}

// The sequence entries pass through the device's interval register, so after a sequence loaded
// without an interval the next interval must be sent again, also when it is the one sent before.
TEST_P(VirtualSetup, IntervalIsSentAgainAfterASequenceLoadedWithoutOne) {
  const std::int32_t first[] = {0x0801};
  const std::int32_t second[] = {0x0802, 0x0803};
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 1, 1, 1, first, 25, 0, 0, 0, 0, 0, 0), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 0, 0, 2, second, 0, 0, 0, 0, 0, 0, 0), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), 25, 0), KORAX_SUCCESS);
  EXPECT_EQ(device().sequencer().interval(), 25);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, VirtualSetup,
    ::testing::Values(DeviceCase{"Pci", DeviceKind::kPciCard, 0, 0x100000},
                      DeviceCase{"Dravik2_3", DeviceKind::kDravik, 0x20003, 0x100000},
                      DeviceCase{"Dravik2_4", DeviceKind::kDravik, 0x20004, 0x100000},
                      DeviceCase{"Dravik7_0", DeviceKind::kDravik, 0x70000, 0x40000}),
    deviceCaseName);

class VirtualTimers : public RunningAcquisition {
 protected:
  void SetUp() override { bringUp(DeviceKind::kDravik, 0x20000, 0x100000); }
};

// The timer counts microseconds on the virtual device; the run starts when it reaches the time.
TEST_F(VirtualTimers, TimedStartBeginsAtTheTimeOfTheTimer) {
  std::int32_t firstReply = 0;
  std::int32_t secondReply = 0;
  ASSERT_EQ(KORAX_ControlTimers(record(), 1, &firstReply, 0x55, &secondReply), KORAX_SUCCESS);
  EXPECT_EQ(firstReply, 1);
  EXPECT_EQ(secondReply, 0x55);
  const std::uint64_t zeroed = clock().nowMicroseconds();
  clock().advance(10'000);
  std::uint64_t timer = 0;
  ASSERT_EQ(KORAX_GetTimer(record(), &timer), KORAX_SUCCESS);
  EXPECT_GE(timer, 10'000u);
  EXPECT_LT(timer, 11'000u);
  const std::int32_t sequence[] = {0x0801};
  ASSERT_EQ(KORAX_SetupAcquisition(record(), 1, 1, 1, sequence, 10, 0, 0, 0, 0, 0, 0),
            KORAX_SUCCESS);
  ASSERT_EQ(KORAX_StartByTimer(record(), 0, 0, 1, 0, 50'000), KORAX_SUCCESS);
  EXPECT_NEAR(static_cast<double>(device().sequencer().runStartTime()), zeroed + 50'000.0, 10.0);
  clock().advance(30'000);
  EXPECT_EQ(device().sequencer().position(), 0u) << "not yet";
  clock().advance(30'000);
  EXPECT_GT(device().sequencer().position(), 0u);
  std::uint64_t started = 0;
  ASSERT_EQ(KORAX_GetAcqTimer(record(), &started, nullptr), KORAX_SUCCESS);
  EXPECT_EQ(started, 50'000u);
}

}  // namespace
}  // namespace korax::testing
