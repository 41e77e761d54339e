// The sequence korax acquire programs for a channel list, and the lists it refuses.
#include "tools/korax/acquisition_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korax::testing {
namespace {

using cli::AcquisitionPlan;

AcquisitionPlan planOf(std::vector<int> inputs, std::vector<int> outputs, bool loopBack = false) {
  AcquisitionPlan plan;
  plan.inputs = std::move(inputs);
  plan.outputs = std::move(outputs);
  plan.loopBack = loopBack;
  return plan;
}

TEST(AcquisitionPlan, OneStepPerInputAndTheFirstStepsDriveTheOutputs) {
  // Input in bits 0-2 with 0x0800; output k from step k: 0x1000 and the DAC in bits 8-9.
  EXPECT_EQ(planOf({3, 1, 0}, {2}).sequence(), (std::vector<std::int32_t>{0x1A03, 0x0801, 0x0800}));
  EXPECT_EQ(planOf({7, 7}, {0, 3}).sequence(), (std::vector<std::int32_t>{0x1807, 0x1B07}));
  // Loop-back: the driving steps' inputs see their DAC.
  EXPECT_EQ(planOf({0, 1}, {1}, true).sequence(), (std::vector<std::int32_t>{0x3900, 0x0801}));
}

TEST(AcquisitionPlan, TheOutputSineIsOnTheDrivingStepsOnly) {
  AcquisitionPlan plan = planOf({0, 1}, {0});
  plan.outputPeriod = 4;
  plan.outputAmplitude = 1000;
  EXPECT_EQ(plan.outputSample(0, 0), 0);
  EXPECT_EQ(plan.outputSample(1, 0), 1000);
  EXPECT_EQ(static_cast<std::int16_t>(plan.outputSample(3, 0)), -1000);
  EXPECT_EQ(plan.outputSample(5, 0), 1000);  // the next period
  EXPECT_EQ(plan.outputSample(1, 1), 0);     // a step that drives no output
}

TEST(AcquisitionPlan, RefusesChannelListsTheSequenceCannotCarry) {
  const struct {
    AcquisitionPlan plan;
    const char* problem;
  } cases[] = {
      {planOf({}, {}), "no input given"},
      {planOf({0}, {0, 1}), "more outputs than inputs: each output is driven by one input's step"},
      {planOf({0, 1}, {2, 2}), "output 2 given twice"},
      {planOf({0}, {}, true), "--loop-back needs an output"},
      {planOf({0, 0, 5}, {1, 0}), ""},
  };
  for (const auto& each : cases) EXPECT_EQ(each.plan.problem(), each.problem);
}

}  // namespace
}  // namespace korax::testing
