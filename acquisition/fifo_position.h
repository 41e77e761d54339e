// The FIFO position: how many samples the device has processed since the acquisition reset, modulo
// the FIFO's size. The device keeps it in two cascaded n-bit counters (n = 10 on the 1M FIFO, 9 on
// the 256K FIFO) that step through all 2^n states by a shift-register rule instead of counting up;
// the decode tables turn a counter state back into its place in that walk.
//
// The tables are built by the compiler: constant data, complete before any code runs, shared by
// every device and every thread, with nothing to initialise or lock at run time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "api/device_record.h"

namespace korax {

inline constexpr std::int32_t kFifoSize256K = 0x40000;

// Table entry s: the position at which the n-bit counter is in state s. The walk starts at state
// 2^(n-1); from s the next state is (s >> 1) + f * 2^(n-1), with f = bit 0 XOR bit t of s (t = 3
// for n = 10, 4 for n = 9), inverted when every bit of s above bit 0 is 0.
template <int Bits>
constexpr std::array<std::uint16_t, std::size_t{1} << Bits> buildPositionDecode() {
  constexpr unsigned kStates = 1u << Bits;
  constexpr unsigned kTop = kStates >> 1;
  constexpr int kTap = Bits == 10 ? 3 : 4;
  std::array<std::uint16_t, kStates> table{};
  unsigned state = kTop;
  for (unsigned position = 0; position < kStates; ++position) {
    table[state] = static_cast<std::uint16_t>(position);
    unsigned feedback = (state ^ (state >> kTap)) & 1;
    if ((state >> 1) == 0) feedback ^= 1;
    state = (state >> 1) + feedback * kTop;
  }
  return table;
}

inline constexpr auto positionDecode10 = buildPositionDecode<10>();
inline constexpr auto positionDecode9 = buildPositionDecode<9>();

// The walk visits every state once and comes back to its start: each position has one state.
template <std::size_t States>
constexpr bool visitsEveryStateOnce(const std::array<std::uint16_t, States>& table) {
  std::array<bool, States> seen{};
  for (const std::uint16_t position : table) {
    if (position >= States || seen[position]) return false;
    seen[position] = true;
  }
  return true;
}
static_assert(visitsEveryStateOnce(positionDecode10) && visitsEveryStateOnce(positionDecode9));
static_assert(positionDecode10[0x200] == 0 && positionDecode10[0x204] == 7 &&
              positionDecode10[0] == 1023);
static_assert(positionDecode9[0x100] == 0 && positionDecode9[0x110] == 9 &&
              positionDecode9[0] == 511);

// The counters of a FIFO: 9 bits on the 256K FIFO, 10 bits on any other size.
struct PositionCounters {
  int bits;
  std::uint16_t statusMask;  // the position bits in the status word
  std::span<const std::uint16_t> decode;
};

constexpr PositionCounters positionCounters(std::int32_t fifoSize) {
  if (fifoSize == kFifoSize256K) return {9, 0x3, positionDecode9};
  return {10, 0xF, positionDecode10};
}

// The position of the raw words: W1 the low position word, W2 the status word.
constexpr std::uint32_t decodePosition(std::int32_t fifoSize, std::uint16_t low,
                                       std::uint16_t status) {
  const PositionCounters counters = positionCounters(fifoSize);
  const std::uint32_t raw = static_cast<std::uint32_t>(status & counters.statusMask) << 16 | low;
  const std::uint32_t stateMask = (1u << counters.bits) - 1;
  return std::uint32_t{counters.decode[(raw >> counters.bits) & stateMask]} << counters.bits |
         counters.decode[raw & stateMask];
}

// Writes a select word to the command port, then reads the data port (no ready wait).
int32_t readSelected(DeviceRecord* record, std::uint16_t select, std::uint16_t* word);

// Reads the position words from the device (one request on the Dravik), keeps the overflow bit in
// `fifoOverflow` and stores the decoded position. On failure *position is left as it was.
int32_t readFifoPosition(DeviceRecord* record, std::uint32_t* position);

}  // namespace korax
