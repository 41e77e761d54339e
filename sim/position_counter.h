// The FIFO position as the device's two cascaded n-bit counters hold it.
//
// Each counter steps through all 2^n states by a shift-register rule rather than counting up: from
// state s the next state is (s >> 1) + f·2^(n-1), f = bit 0 XOR bit t of s, inverted when every bit
// above bit 0 is 0 (t = 3 for n = 10, t = 4 for n = 9); position 0 is state 2^(n-1). The low
// counter steps every sample, the high counter every 2^n samples.
#pragma once

#include <cstdint>

namespace korax::sim {

// n = 10 for the 1,048,576-sample FIFO, n = 9 for the 262,144-sample FIFO.
int positionCounterBits(std::uint32_t fifoSamples);
// The state of one n-bit counter after `steps` steps (taken modulo 2^n).
std::uint16_t counterState(int bits, std::uint32_t steps);
// The position a counter state stands for (the inverse of counterState).
std::uint32_t counterPosition(int bits, std::uint16_t state);
// The 2n-bit raw value of both counters for a FIFO position: high counter above the low one.
std::uint32_t encodePosition(std::uint32_t fifoSamples, std::uint64_t position);

}  // namespace korax::sim
