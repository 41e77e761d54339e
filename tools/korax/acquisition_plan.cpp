/*
 * Turns a plan's channel lists into the device's instruction words and into the samples its output
 * steps consume. Both rest on one pairing, output k with step k, and problem() tests the list
 * sizes and repeats that matter to it.
 */
#include "tools/korax/acquisition_plan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korax::cli {

std::vector<std::int32_t> AcquisitionPlan::sequence() const {
  std::vector<std::int32_t> words;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    std::int32_t word = instruction::kSampleInput | inputs[k];
    if (k < outputs.size()) {
      // Inputs 2, 5 with the single output 1 give 0x1902 for step 0 and 0x0805 for step 1.
      word |= instruction::kUpdateOutput | outputs[k] << instruction::kOutputChannelShift;
      if (loopBack) word |= instruction::kLoopBack;
    }
    words.push_back(word);
  }
  return words;
}

std::uint16_t AcquisitionPlan::outputSample(std::uint64_t frame, std::uint32_t column) const {
  if (column >= outputs.size()) return 0;
  // The integer remainder keeps the phase exact in long runs: with the defaults, frame 1250 has
  // phase 0.25 and code 8000.
  const double phase = static_cast<double>(frame % outputPeriod) / outputPeriod;
  const auto value = static_cast<std::int16_t>(
      std::lround(outputAmplitude * std::sin(2 * std::numbers::pi * phase)));
  // A negative code keeps its bits: -8000 goes out as 57536.
  return static_cast<std::uint16_t>(value);
}

std::string AcquisitionPlan::problem() const {
  if (inputs.empty()) return "no input given";
  if (inputs.size() > 4096) return "more than 4096 inputs in the sequence";
  if (outputs.size() > inputs.size())
    return "more outputs than inputs: each output is driven by one input's step";
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (std::count(outputs.begin(), outputs.end(), outputs[i]) > 1)
      return "output " + std::to_string(outputs[i]) + " given twice";
  if (loopBack && outputs.empty()) return "--loop-back needs an output";
  return "";
}

}  // namespace korax::cli
