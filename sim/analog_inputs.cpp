#include "sim/analog_inputs.h"

namespace korax::sim {

// A triangle over 65,536 phase units: input c advances 37 × (c + 1) units per sample and swings
// ±4000 × (c + 1) codes, so input 7 clips from range 1 on and input 0 never does below range 3.
std::int32_t AnalogInputs::externalSignal(int channel, std::uint64_t position) {
  const std::uint32_t step = 37u * static_cast<std::uint32_t>(channel + 1);
  const std::uint32_t phase = static_cast<std::uint32_t>(position * step) & 0xFFFF;
  const std::int32_t triangle =
      static_cast<std::int32_t>(phase < 0x8000 ? phase : 0xFFFF - phase) - 0x4000;  // ±16384
  return triangle * 4000 * (channel + 1) / 16384;
}

}  // namespace korax::sim
