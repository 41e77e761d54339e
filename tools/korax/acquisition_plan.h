// What korax acquire asks the device to do, and the sequence that says it.
//
// The sequencer takes one step per sampling interval and walks through the sequence's instruction
// words in a loop; each step stores one input sample in the FIFO and may take one output sample
// from it. The tool programs one step per listed input, so a frame (one pass through the
// sequence) holds one sample of each input, in the order given, and the file has one column per
// listed input. Output k (of at most as many outputs as inputs) is driven by step k:
//
//   step k:  0x0800 | input[k]                    sample analog input input[k] (bits 0-2)
//            | 0x1000 | output[k] << 8            k < outputs: the step's FIFO sample goes to
//                                                  DAC output[k] (bits 8-9)
//            | 0x2000                             --loop-back: the input sees that DAC instead
//
// The instruction bits belong to the device (protocol/command_words.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/command_words.h"
#include "tools/korax/range_table.h"

namespace korax::cli {

inline constexpr int kAnalogInputs = 8;
inline constexpr int kAnalogOutputs = 4;

struct AcquisitionPlan {
  std::vector<int> inputs;   // analog inputs 0-7, one column each, in this order
  std::vector<int> outputs;  // DACs 0-3 driven by the first steps; at most one per input
  bool loopBack = false;
  bool externalTrigger = false;  // the run starts at the device's external trigger
  std::array<std::int32_t, kAnalogInputs> ranges{};  // range code 0-3 of each input
  std::int32_t interval = 100;                       // the device's interval register
  std::uint32_t outputPeriod = 1000;                 // frames per period of the output sine
  std::int32_t outputAmplitude = 8000;               // codes

  // What the device's range codes and interval mean; none when the device has no table, and the
  // run then stays in codes and frames.
  std::optional<RangeTable> table;

  std::uint32_t columns() const { return static_cast<std::uint32_t>(inputs.size()); }
  // Seconds per frame, one step per column, each `interval` units of the device's table; 0
  // without a table.
  double frameSeconds() const {
    return table ? interval * table->intervalUnitSeconds * static_cast<double>(columns()) : 0;
  }
  // Volts per code of column `column`, by its input's range; 0 without a table.
  double voltsPerCode(std::uint32_t column) const {
    if (!table) return 0;
    return table->voltsPerCode(ranges[static_cast<std::size_t>(inputs[column])]);
  }
  // The sequence as above: one instruction word per input.
  std::vector<std::int32_t> sequence() const;
  // The output sample of step `column` in frame `frame`: the sine on driving steps, else 0.
  std::uint16_t outputSample(std::uint64_t frame, std::uint32_t column) const;
  // The problem with the plan's channel lists (a repeated output, more outputs than inputs), or
  // empty.
  std::string problem() const;
};

}  // namespace korax::cli
