/*
 * Pins down the wire traffic of KORAX_Close by comparing the recorded trace with an exact expected
 * sequence. A test opens a device through the fixture, which also clears the trace of the open,
 * may then change the record or script the driver, and closes. The shutdown words depend on the
 * reservation being granted, but the handle is closed even when it is refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/driver_codes.h"
#include "transport/device_fixture.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;

TEST_F(DeviceFixture, CloseWritesTheShutdownWordsAndClosesTheHandle) {
  openPci();
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_THAT(trace(), ElementsAre("reserve", "write 0: 2000 4000 1000 8000", "close"));
}

TEST_F(DeviceFixture, CloseTurnsTheReadyLightOffFirst) {
  openPci();
  // Set directly in the record, which sends nothing, so the trace holds just what the close sends
  // to turn the light off.
  record()->readyLight = 1;
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_EQ(record()->readyLight, 0);
  EXPECT_THAT(trace(),
              ElementsAre("reserve", "write 0: 1002", "select 4", "read 4: 1 word", "select 0",
                          "write 0: 2010", "write 0: 1002", "select 4", "read 4: 1 word",
                          "select 0", "write 0: 2000 4000 1000 8000", "close"));
}

TEST_F(DeviceFixture, CloseOnTheDravikFramesTheShutdownLikeAnyCommandRun) {
  openDravik(8, 0x50000);
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_THAT(trace(), ElementsAre("reserve", "vendor out 233 value=0 index=0",
                                   "bulk-write pipe 1: 8 bytes [2000 4000 1000 8000]",
                                   "vendor out 233 value=1 index=0", "close"));
}

struct ReserveCase {
  bool ok;
  std::uint32_t bytes;
  int32_t result;
};

class CloseReserveTest : public DeviceFixture, public ::testing::WithParamInterface<ReserveCase> {};

// The result follows the byte count of the reserve answer: success with 0 gives 0, and a count of
// 2 gives 2 whether the driver succeeds or fails. The exception is a 170 refusal with count 0,
// which gives 1.
TEST_P(CloseReserveTest, SendsNoWordsUnlessTheReserveGrantsExactlyOne) {
  openPci();
  const ReserveCase c = GetParam();
  driver().script = [c](const sim::Operation& op) -> std::optional<platform::DriverResult> {
    if (op.code != kPciReserve) return std::nullopt;
    return c.ok ? platform::driverSuccess(c.bytes) : platform::driverFailure(170, c.bytes);
  };
  EXPECT_EQ(KORAX_Close(record()), c.result);
  const std::string reserve = c.ok ? "reserve" : "reserve -> fail 170";
  EXPECT_THAT(trace(), ElementsAre(reserve, "close"));
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseReserveTest,
                         ::testing::Values(ReserveCase{false, 0, 1},  // another holder: busy
                                           ReserveCase{false, 2, 2}, ReserveCase{true, 0, 0},
                                           ReserveCase{true, 2, 2}));

TEST_F(DeviceFixture, CloseThroughTheGenericDriverSendsNoWords) {
  openDravik(8, 0);
  // Set after the open, so the close alone sees the flag: it still reserves but leaves out the
  // bulk write and the vendor requests around it.
  record()->transportFlags = kGenericUsbDriver;
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_THAT(trace(), ElementsAre("reserve", "close"));
}

TEST_F(DeviceFixture, CloseOnWin32sSendsNothing) {
  openPci(platform::kPlatformWin32s);
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_THAT(trace(), ::testing::IsEmpty());
}

TEST_F(DeviceFixture, ASecondCloseReachesNoHandle) {
  openPci();
  KORAX_Close(record());
  // Drops the first close's traffic; otherwise its "close" entry would hide whether the second one
  // reached the driver.
  clearTrace();
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_THAT(trace(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace korax::testing
