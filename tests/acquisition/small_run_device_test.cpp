// The small run end to end on the virtual PCI card and the virtual Dravik: the input samples are
// the device's own signals, the loop-back returns the outputs, and a stalled run times out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/running_acquisition.h"
#include "korax.h"
#include "sim/analog_inputs.h"

namespace korax::testing {
namespace {

using sim::DeviceKind;

class VirtualSmallRun : public RunningAcquisitionTest {
 protected:
  // The sample the device stores at `position` for the sequence: the analog input of the step, or
  // with loop-back the output sample the step took (ranges 0).
  static std::uint16_t expectedInput(const std::vector<std::int32_t>& sequence,
                                     const std::vector<std::uint16_t>& outputs,
                                     std::uint64_t position) {
    const auto word = static_cast<std::uint16_t>(sequence[position % sequence.size()]);
    if ((word & instruction::kLoopBack) != 0) return outputs.at(position);
    return static_cast<std::uint16_t>(
        sim::AnalogInputs::externalSignal(word & instruction::kInputChannel, position));
  }

  void runAndExpect(const std::vector<std::int32_t>& sequence,
                    const std::vector<std::uint16_t>& outputs, std::int32_t inputCount) {
    std::vector<std::uint16_t> expected(inputCount);
    for (std::int32_t i = 0; i < inputCount; ++i)
      expected[i] = expectedInput(sequence, outputs, 3 + i);  // the first three are dropped
    std::vector<std::uint16_t> inputs(inputCount, 0xDEAD);
    EXPECT_EQ(KORAX_SmallRun(record(), static_cast<std::int32_t>(sequence.size()), sequence.data(),
                             4, 0, static_cast<std::int32_t>(outputs.size()), outputs.data(),
                             inputCount, inputs.data(), 0, 0),
              KORAX_SUCCESS);
    EXPECT_EQ(inputs, expected);
    EXPECT_EQ(record()->fifoIsReset, 1);
    EXPECT_EQ(record()->fifoReadCount, 0);
    EXPECT_FALSE(device().sequencer().running());
  }
};

// Outputs looped back and two analog inputs; small enough for request 231 where the firmware has
// it.
TEST_P(VirtualSmallRun, ReturnsTheDevicesSamplesAndTheLoopedBackOutputs) {
  std::vector<std::uint16_t> outputs(12);
  for (std::size_t i = 0; i < outputs.size(); ++i)
    outputs[i] = static_cast<std::uint16_t>(0x1000 * i + 7);
  runAndExpect({0x3800, 0x0801, 0x0802}, outputs, 8);
}

// 32 inputs or more: always step by step.
TEST_P(VirtualSmallRun, LongInputBlockRunsStepByStep) {
  runAndExpect({0x0803, 0x0805}, {}, 40);
}

// Initialization's call: one buffer for the outputs and the inputs.
TEST_P(VirtualSmallRun, SelfTestCallWithOneBuffer) {
  const std::int32_t sequence[] = {0x0801};
  std::uint16_t words[4] = {0x2000, 0x4000, 0, 0};
  ASSERT_EQ(KORAX_SmallRun(record(), 1, sequence, 4, 0, 2, words, 2, words, 0, 0), KORAX_SUCCESS);
  EXPECT_EQ(words[0], expectedInput({0x0801}, {}, 3));
  EXPECT_EQ(words[1], expectedInput({0x0801}, {}, 4));
  EXPECT_EQ(words[2], 0) << "nothing past the inputs";
  EXPECT_EQ(record()->sequenceLength, 1);
  EXPECT_EQ(record()->samplingInterval, 4);
  EXPECT_EQ(record()->samplingMode, 0);
  EXPECT_EQ(device().sequencer().interval(), 4);
}

// A run whose sequencer stands still is stopped after interval x 1.25 + 55 ms of virtual time
// without progress. (Below firmware 2.5 and for 32 inputs or more the host polls; the firmware's
// own small run waits out its own patience and is not timed by the host.)
TEST_P(VirtualSmallRun, StalledRunTimesOutAfterItsLimit) {
  device().faults().sequencerStalled = true;
  std::vector<std::uint16_t> inputs(40);
  const std::uint64_t before = clock().nowMicroseconds();
  EXPECT_EQ(KORAX_SmallRun(record(), 1, std::vector<std::int32_t>{0x0801}.data(), 4, 0, 0, nullptr,
                           40, inputs.data(), 0, 0),
            KORAX_ERROR_ROM_COMMUNICATION);
  EXPECT_GT(clock().nowMicroseconds() - before, 60'000u);
  EXPECT_LT(clock().nowMicroseconds() - before, 70'000u);
  EXPECT_FALSE(device().sequencer().running()) << "stopped and reset";
  EXPECT_EQ(record()->fifoIsReset, 1);
}

// The longest block whose target the FIFO can reach, at the shortest interval: the device laps the
// unread input between two polls and overflows before the host sees the target, which gives 4.
TEST_P(VirtualSmallRun, OverflowGives4) {
  const std::int32_t count = static_cast<std::int32_t>(GetParam().fifoSamples) - 4;
  std::vector<std::uint16_t> inputs(count);
  EXPECT_EQ(KORAX_SmallRun(record(), 1, std::vector<std::int32_t>{0x0801}.data(), 1, 0, 0, nullptr,
                           count, inputs.data(), 0, 0),
            KORAX_ERROR_FIFO_OVERFLOW);
  EXPECT_FALSE(device().sequencer().running());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, VirtualSmallRun,
    ::testing::Values(DeviceCase{"Pci1M", DeviceKind::kPciCard, 0, 0x100000},
                      DeviceCase{"Pci256K", DeviceKind::kPciCard, 0, 0x40000},
                      DeviceCase{"Dravik2_4", DeviceKind::kDravik, 0x20004, 0x100000},
                      DeviceCase{"Dravik2_5", DeviceKind::kDravik, 0x20005, 0x40000},
                      DeviceCase{"Dravik7_0_1M", DeviceKind::kDravik, 0x70000, 0x100000},
                      DeviceCase{"Dravik7_0_256K", DeviceKind::kDravik, 0x70000, 0x40000}),
    deviceCaseName);

}  // namespace
}  // namespace korax::testing
