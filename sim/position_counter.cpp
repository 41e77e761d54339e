/*
 * Converts a FIFO position to the raw value of the two counters, and a single counter's state back
 * to its position. Both directions are lookups in tables, one set per counter width, which are
 * built together on first use and only read afterwards.
 */
#include "sim/position_counter.h"

#include <array>
#include <vector>

namespace korax::sim {
namespace {

struct CounterTables {
  std::vector<std::uint16_t> stateAt;
  std::vector<std::uint32_t> positionOf;
};

CounterTables buildTables(int bits) {
  const std::uint32_t states = 1u << bits;
  const int tap = bits == 10 ? 3 : 4;
  CounterTables tables{std::vector<std::uint16_t>(states), std::vector<std::uint32_t>(states)};
  std::uint32_t s = states >> 1;
  for (std::uint32_t position = 0; position < states; ++position) {
    tables.stateAt[position] = static_cast<std::uint16_t>(s);
    tables.positionOf[s] = position;
    std::uint32_t f = (s ^ (s >> tap)) & 1;
    // This flip brings state 0 into the cycle: 1 is followed by 0, and 0 by the start state
    // 2^(bits-1), so all 2^bits states occur once.
    if ((s >> 1) == 0) f ^= 1;
    s = (s >> 1) | (f << (bits - 1));
  }
  return tables;
}

const CounterTables& tables(int bits) {
  static const CounterTables nine = buildTables(9);
  static const CounterTables ten = buildTables(10);
  return bits == 9 ? nine : ten;
}

}  // namespace

int positionCounterBits(std::uint32_t fifoSamples) {
  return fifoSamples == 0x40000 ? 9 : 10;
}

std::uint16_t counterState(int bits, std::uint32_t steps) {
  return tables(bits).stateAt[steps & ((1u << bits) - 1)];
}

std::uint32_t counterPosition(int bits, std::uint16_t state) {
  return tables(bits).positionOf[state & ((1u << bits) - 1)];
}

std::uint32_t encodePosition(std::uint32_t fifoSamples, std::uint64_t position) {
  const int bits = positionCounterBits(fifoSamples);
  const auto p = static_cast<std::uint32_t>(position % fifoSamples);
  // For the large FIFO, position 1024 has high step 1 (state 0x100) and low step 0 (state 0x200),
  // giving 0x40200.
  return (std::uint32_t{counterState(bits, p >> bits)} << bits) | counterState(bits, p);
}

}  // namespace korax::sim
