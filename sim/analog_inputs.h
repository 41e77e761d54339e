// The analog front end: eight inputs with a range each, four DACs, and the digital input lines.
//
// The external signals are deterministic: input c carries a triangle wave whose step and amplitude
// depend on c and on the sample position, so a test can recompute any sample. A step may instead
// loop a DAC back to its input. The range code r (0 to 3) multiplies the signal by 2^r before the
// 16-bit two's-complement conversion; a value beyond the code range is clipped and flags clipping.
//
// A step without the analog flag stores the sixteen digital input lines. In latch mode a line that
// pulsed high since the last digital sample reads 1 as well (without it such a pulse is missed);
// in invert mode the stored word is the complement of the lines.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/command_words.h"

namespace korax::sim {

class AnalogInputs {
 public:
  static constexpr int kInputs = 8;
  static constexpr int kOutputs = 4;

  // The external signal of input `channel` at `position`, before range scaling (signed code).
  static std::int32_t externalSignal(int channel, std::uint64_t position);

  // The input sample of one step; sets the clipping flag when the value was clipped.
  std::uint16_t sample(std::uint16_t instructionWord, std::uint64_t position) {
    const int channel = instructionWord & instruction::kInputChannel;
    if ((instructionWord & instruction::kSampleInput) == 0) return digitalSample();
    const std::int32_t raw = (instructionWord & instruction::kLoopBack) != 0
                                 ? static_cast<std::int16_t>(dac[outputChannel(instructionWord)])
                                 : externalSignal(channel, position);
    return convert(raw, ranges[channel]);
  }

  std::uint16_t digitalSample() {
    const auto lines =
        static_cast<std::uint16_t>(digitalInputs | (latchDigital ? digitalPulses : 0));
    digitalPulses = 0;
    return invertDigital ? static_cast<std::uint16_t>(~lines) : lines;
  }

  void updateOutput(std::uint16_t instructionWord, std::uint16_t value) {
    dac[outputChannel(instructionWord)] = value;
  }

  static int outputChannel(std::uint16_t instructionWord) {
    return (instructionWord & instruction::kOutputChannel) >> instruction::kOutputChannelShift;
  }

  // Scales by the range and converts to a 16-bit code, clipping at the ends.
  std::uint16_t convert(std::int32_t raw, std::uint8_t range) {
    std::int32_t value = raw * (1 << (range & 3));
    if (value > 32767 || value < -32768) {
      clipping = true;
      value = value > 0 ? 32767 : -32768;
    }
    return static_cast<std::uint16_t>(value);
  }

  std::array<std::uint8_t, kInputs> ranges{};
  std::array<std::uint16_t, kOutputs> dac{};
  std::uint16_t digitalInputs = 0;  // the lines' levels
  std::uint16_t digitalPulses = 0;  // lines that pulsed high since the last digital sample
  bool latchDigital = false;
  bool invertDigital = false;
  bool clipping = false;
};

}  // namespace korax::sim
