/*
 * Converts interleaved sample codes to volts, each with the factor of its column.
 */
#include "tools/korax/sample_file.h"

#include <stdexcept>

namespace korax::cli {

void SampleUnits::toVolts(std::span<const std::uint16_t> codes, std::vector<float>& volts) const {
  const std::size_t columns = voltsPerCode.size();
  if (columns == 0) throw std::logic_error("volts without the columns' volts per code");
  volts.resize(codes.size());
  // The remainder is the column only if codes starts at a frame's first sample. The bits 0xFFFF
  // count as -1.
  for (std::size_t i = 0; i < codes.size(); ++i)
    volts[i] = static_cast<float>(static_cast<std::int16_t>(codes[i]) * voltsPerCode[i % columns]);
}

}  // namespace korax::cli
