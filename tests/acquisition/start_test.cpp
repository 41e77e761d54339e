// Starting a run: the start mode and run words on the PCI card, the start requests on the Dravik,
// the timed start and the alternative start with their firmware thresholds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "acquisition/run_control_wire.h"
#include "korax.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One row serves both devices, which must build the same two words: the PCI card gets them as
// commands, the Dravik as the value and index of one vendor request. In decimal, 0x4007 is
// value=16391 and 0x200E is index=8206.
struct StartCase {
  std::int32_t startFlags;
  std::int32_t externalTrigger;
  std::int32_t outputEnable;
  std::int32_t inputModeControl;
  // Built on 0x4001: an external trigger of 0 adds 0x0004, a nonzero output enable adds 0x0002.
  // Trigger 0 with outputs 1 or -1 gives 0x4007; trigger 5 with outputs 0 gives 0x4001.
  std::uint16_t startMode;
  // The run code is 1, or 2 when bit 0 of the start flags is set; a nonzero input mode control
  // adds 0x000C. Flags 3 with control 1 give 0x2000 + 2 + 0x0C = 0x200E.
  std::uint16_t run;
  // Bit 1 of the start flags picks request 226 instead of 211 and leaves both words as they are.
  const char* usbRequest;  // the Dravik's request line
};

class StartTest : public RunControlWire, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, PciCardWritesTheStartModeThenWaitsAndWritesTheRunWord) {
  const StartCase& c = GetParam();
  openPci();
  record()->inputModeControl = c.inputModeControl;
  // Set beforehand so that the last check sees the start clear it.
  record()->fifoIsReset = 1;
  watch();
  // The last argument, 77, shows up in neither word.
  ASSERT_EQ(KORAX_Start(record(), c.startFlags, c.externalTrigger, c.outputEnable, 77),
            KORAX_SUCCESS);
  // 0x1002 is the ready wait's status select: none before the start mode word.
  EXPECT_THAT(commandWords(true), ElementsAre(c.startMode, 0x1002, c.run));
  EXPECT_EQ(record()->fifoIsReset, 0);
}

TEST_P(StartTest, DravikSendsOneStartRequest) {
  const StartCase& c = GetParam();
  openDravik(8, 0x70000);
  record()->inputModeControl = c.inputModeControl;
  record()->fifoIsReset = 1;
  ASSERT_EQ(KORAX_Start(record(), c.startFlags, c.externalTrigger, c.outputEnable, 0),
            KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre(c.usbRequest));
  EXPECT_EQ(record()->fifoIsReset, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, StartTest,
    ::testing::Values(
        StartCase{0, 0, 1, 0, 0x4007, 0x2001, "vendor in 211 value=16391 index=8193 length=1"},
        StartCase{3, 1, 0, 1, 0x4001, 0x200E, "vendor in 226 value=16385 index=8206 length=1"},
        StartCase{1, 5, 0, 0, 0x4001, 0x2002, "vendor in 211 value=16385 index=8194 length=1"},
        StartCase{2, 0, -1, 7, 0x4007, 0x200D, "vendor in 226 value=16391 index=8205 length=1"}));

struct FailureCase {
  // Both 0 and 2 end in the ready time-out, so a nonzero byte alone does not count as ready.
  std::uint8_t acknowledgement;
  // Paired with acknowledgement 1, so the status can only come from the failed driver call.
  bool driverFails;
  std::int32_t status;
};

class StartFailureTest : public RunControlWire,
                         public ::testing::WithParamInterface<FailureCase> {};

// A start that fails still counts as a start: the next acquisition reset must reach the device.
TEST_P(StartFailureTest, ReportsTheFailureAndStillClearsTheResetFlag) {
  const FailureCase& c = GetParam();
  openDravik(8, 0x70000);
  driver().acknowledgement = c.acknowledgement;
  watch();
  // Start flags 0 lead to request 211, so this is the one that has to fail.
  if (c.driverFails) failRequest(211);
  record()->fifoIsReset = 1;
  EXPECT_EQ(KORAX_Start(record(), 0, 0, 1, 0), c.status);
  EXPECT_EQ(record()->fifoIsReset, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, StartFailureTest,
                         ::testing::Values(FailureCase{0, false, KORAX_ERROR_READY_TIMEOUT},
                                           FailureCase{2, false, KORAX_ERROR_READY_TIMEOUT},
                                           FailureCase{1, true, KORAX_ERROR_DRAVIK_COMMUNICATION}));

TEST_F(RunControlWire, PciStartStopsAtTheFirstFailingWord) {
  openPci();
  watch(0);  // the start mode word's file write fails
  EXPECT_EQ(KORAX_Start(record(), 0, 0, 1, 0), KORAX_ERROR_DRIVER_WRITE);
  // A single line proves two things: no status select comes before the start mode word, and
  // neither the ready wait nor the run word follows its failure.
  EXPECT_THAT(trace(), ElementsAre("write 0: 4007 -> fail 31"));
}

TEST_F(RunControlWire, StartByTimerSendsTheTimeLeastSignificantByteFirst) {
  openDravik(8, 0x20000);
  watch();
  keepDataOf(227);
  record()->fifoIsReset = 1;
  // Bit 1 of the start flags does not choose another request here.
  ASSERT_EQ(KORAX_StartByTimer(record(), 2, 0, 1, 0, 0x0102030405060708), KORAX_SUCCESS);
  // The value and index are the words of a plain start, 0x4007 and 0x2001; the eight data bytes
  // hold nothing but the 64-bit time.
  EXPECT_THAT(trace(), ElementsAre("vendor out 227 value=16391 index=8193 length=8"));
  EXPECT_THAT(sentData(), ElementsAre(ElementsAre(8, 7, 6, 5, 4, 3, 2, 1)));
  EXPECT_EQ(record()->fifoIsReset, 0);
}

TEST_F(RunControlWire, StartByTimerReportsADriverFailure) {
  openDravik(8, 0x20000);
  watch();
  failRequest(227);
  EXPECT_EQ(KORAX_StartByTimer(record(), 0, 0, 1, 0, 5), KORAX_ERROR_DRAVIK_COMMUNICATION);
}

TEST_F(RunControlWire, StartUsbDcSendsRequest239OrWithBitOne226) {
  openDravik(8, 0x70000);
  ASSERT_EQ(KORAX_StartUSBDC(record(), 0, 1, 1), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_StartUSBDC(record(), 2, 1, 1), KORAX_SUCCESS);
  // Both requests carry 0x4003 and 0x2001: trigger 1 leaves out 0x0004, the enabled outputs add
  // 0x0002, and bit 1 of the flags changes only the request number.
  EXPECT_THAT(trace(), ElementsAre("vendor in 239 value=16387 index=8193 length=1",
                                   "vendor in 226 value=16387 index=8193 length=1"));
}

struct ThresholdCase {
  // The major version stands in the upper 16 bits, the minor in the lower: 0x1FFFF and 0x6FFFF are
  // the last values below 2.0 and 7.0.
  std::int32_t firmware;  // 0: the PCI card
  std::int32_t timedStart;
  std::int32_t usbDcStart;
};

class StartThresholdTest : public RunControlWire,
                           public ::testing::WithParamInterface<ThresholdCase> {};

// Below its firmware a start form returns its code and changes nothing.
TEST_P(StartThresholdTest, TimedAndAlternativeStartsNeedTheirFirmware) {
  const ThresholdCase& c = GetParam();
  openOn(c.firmware);
  record()->fifoIsReset = 1;
  EXPECT_EQ(KORAX_StartByTimer(record(), 0, 0, 1, 0, 0), c.timedStart);
  EXPECT_EQ(record()->fifoIsReset, c.timedStart == KORAX_SUCCESS ? 0 : 1);
  // A timed start that succeeded has just cleared the flag; without setting it again, the 0x20000
  // row would find 0 where the refused second start must leave 1.
  record()->fifoIsReset = 1;
  EXPECT_EQ(KORAX_StartUSBDC(record(), 0, 0, 1), c.usbDcStart);
  EXPECT_EQ(record()->fifoIsReset, c.usbDcStart == KORAX_SUCCESS ? 0 : 1);
  // The trace spans both calls, so it is empty only if both were refused.
  if (c.timedStart != KORAX_SUCCESS && c.usbDcStart != KORAX_SUCCESS) {
    EXPECT_THAT(trace(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, StartThresholdTest,
    ::testing::Values(
        ThresholdCase{0, KORAX_ERROR_TIMERS_NEED_FIRMWARE, KORAX_ERROR_USBDC_NEEDS_FIRMWARE},
        ThresholdCase{0x1FFFF, KORAX_ERROR_TIMERS_NEED_FIRMWARE, KORAX_ERROR_USBDC_NEEDS_FIRMWARE},
        ThresholdCase{0x20000, KORAX_SUCCESS, KORAX_ERROR_USBDC_NEEDS_FIRMWARE},
        ThresholdCase{0x6FFFF, KORAX_SUCCESS, KORAX_ERROR_USBDC_NEEDS_FIRMWARE},
        ThresholdCase{0x70000, KORAX_SUCCESS, KORAX_SUCCESS}));

}  // namespace
}  // namespace korax::testing
