// The Dravik's timers: requests 223, 224 and 225 from firmware 2.0; the PCI card has none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "acquisition/run_control_wire.h"
#include "korax.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each timer operation with every out argument given.
const std::function<std::int32_t(DeviceRecord*)> kTimerOperations[] = {
    [](DeviceRecord* record) {
      std::uint64_t timer = 0;
      return KORAX_GetTimer(record, &timer);
    },
    [](DeviceRecord* record) {
      std::uint64_t first = 0;
      std::uint64_t second = 0;
      return KORAX_GetAcqTimer(record, &first, &second);
    },
    [](DeviceRecord* record) {
      std::int32_t first = 0;
      std::int32_t second = 0;
      return KORAX_ControlTimers(record, 1, &first, 2, &second);
    },
};

// One device and the single status that all three timer operations must return on it.
struct AbsentCase {
  std::int32_t firmware;  // 0: the PCI card
  std::int32_t status;
};

class TimersAbsentTest : public RunControlWire, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(TimersAbsentTest, AnswersWithoutDeviceAccess) {
  openOn(GetParam().firmware);
  for (const auto& operation : kTimerOperations) EXPECT_EQ(operation(record()), GetParam().status);
  // An empty trace shows that the refusal comes before any request goes out, even with valid out
  // arguments.
  EXPECT_THAT(trace(), IsEmpty());
}

// 0x1FFFF is the highest version below 0x20000, which the later tests open successfully, so the
// pair 0x1FFFF and 0x20000 pins the exact limit.
INSTANTIATE_TEST_SUITE_P(Devices, TimersAbsentTest,
                         ::testing::Values(AbsentCase{0, KORAX_ERROR_NOT_IMPLEMENTED},
                                           AbsentCase{0x10000, KORAX_ERROR_TIMERS_NEED_FIRMWARE},
                                           AbsentCase{0x1FFFF, KORAX_ERROR_TIMERS_NEED_FIRMWARE}));

TEST_F(RunControlWire, GetTimerReadsEightLittleEndianBytes) {
  openDravik(8, 0x20000);
  watch();
  // Least significant byte first: 0x08 ends up lowest and 0x81 highest. The eight bytes differ, so
  // a swapped order shows, and the set top bit uses the full 64-bit range.
  answerRequest(223, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81});
  std::uint64_t timer = 0;
  ASSERT_EQ(KORAX_GetTimer(record(), &timer), KORAX_SUCCESS);
  EXPECT_EQ(timer, 0x8102030405060708u);
  ASSERT_EQ(KORAX_GetTimer(record(), nullptr), KORAX_SUCCESS) << "sent without a destination too";
  // Value and index are not set: they keep what the open's information request left (0x060C).
  EXPECT_THAT(trace(), ElementsAre("vendor in 223 value=1548 index=0 length=8 x 2"));
}

TEST_F(RunControlWire, GetAcqTimerReadsTwoValues) {
  openDravik(8, 0x70000);
  watch();
  // Bytes 0 to 7 form the first value, with 0x10 as its top byte; bytes 8 to 15 form the second,
  // where 2, 1 gives 0x0102.
  answerRequest(224, {1, 0, 0, 0, 0, 0, 0, 0x10, 2, 1, 0, 0, 0, 0, 0, 0});
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  ASSERT_EQ(KORAX_GetAcqTimer(record(), &first, &second), KORAX_SUCCESS);
  EXPECT_EQ(first, 0x1000000000000001u);
  EXPECT_EQ(second, 0x0102u);
  // Overwrites the earlier result, so the last check proves that the call with a null first
  // argument stored the second value itself.
  second = 9;
  ASSERT_EQ(KORAX_GetAcqTimer(record(), &first, nullptr), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_GetAcqTimer(record(), nullptr, &second), KORAX_SUCCESS);
  EXPECT_EQ(second, 0x0102u);
  // A null argument does not shorten the transfer: all three calls ask for the full 16 bytes.
  EXPECT_THAT(trace(), ElementsAre("vendor in 224 value=1548 index=0 length=16 x 3"));
}

TEST_F(RunControlWire, ControlTimersSendsBothWordsAndDecodesBothReplies) {
  openDravik(8, 0x20000);
  watch();
  answerRequest(225, {0x34, 0x12, 0xFF, 0xFF});
  std::int32_t first = 0;
  std::int32_t second = 0;
  // Only the low 16 bits of each word go out: 0x10001 becomes value 1, and 0xABCD is index 43981.
  ASSERT_EQ(KORAX_ControlTimers(record(), 0x10001, &first, 0xABCD, &second), KORAX_SUCCESS);
  EXPECT_EQ(first, 0x1234);
  EXPECT_EQ(second, 0xFFFF) << "two unsigned bytes, not a sign-extended word";
  // Null outputs still send the request; the new words 3 and 4 give it a trace line of its own.
  ASSERT_EQ(KORAX_ControlTimers(record(), 3, nullptr, 4, nullptr), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre("vendor in 225 value=1 index=43981 length=4",
                                   "vendor in 225 value=3 index=4 length=4"));
}

TEST_F(RunControlWire, TimerDriverFailureGives35AndLeavesTheOutputs) {
  openDravik(8, 0x20000);
  watch();
  failRequest(223);
  // Starts at a nonzero value, so an output cleared on failure would be noticed as well as one
  // overwritten.
  std::uint64_t timer = 42;
  EXPECT_EQ(KORAX_GetTimer(record(), &timer), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(timer, 42u);
}

}  // namespace
}  // namespace korax::testing
