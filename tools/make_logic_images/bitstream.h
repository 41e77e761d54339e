// Synthetic serial configuration streams in the XC3000 form, for the virtual device's FPGAs.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/logic_design.h"

namespace korax::tools {

// The complete image of a design, padded with 1 bits to its FPGA's image size; each byte holds
// eight stream bits, least significant first.
std::vector<std::uint8_t> makeLogicImage(sim::LogicDesign design);

}  // namespace korax::tools
