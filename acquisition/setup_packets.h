// The data stages of the Dravik's single-request forms: the set-up packet of request 230 and the
// small-run packet of request 231. All words are 16-bit little-endian; the bytes past the packed
// content are zero, and the length follows from the caller's counts, not from what is packed.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/usb_requests.h"

namespace korax {

// A control transfer's data stage stays below one 64-byte packet.
inline constexpr std::uint32_t kControlDataLimit = kShortTransferBytes;

struct ControlPacket {
  std::array<std::uint8_t, kControlDataLimit> bytes{};
  std::uint32_t length = 0;
};

// The four words at the head of both packets.
struct PacketWords {
  std::uint16_t interval;       // the low 16 bits of the caller's interval
  std::uint16_t configuration;  // the configuration word when the sampling mode changes, else 0
  std::uint16_t startMode;
  std::uint16_t run;
};

// The sequence part: the first `sent` of `entries` are packed (0 when the device already holds
// the sequence); the packet has room for the caller's `length` entries all the same.
struct PacketSequence {
  const std::int32_t* entries;
  std::int32_t sent;
  std::int32_t length;
};

// The small run's own part: the sample counts, the counter states of the target position and the
// next one, and the output samples that go into the FIFO first.
struct SmallRunBlock {
  std::int32_t outputCount;
  std::int32_t inputCount;
  std::uint16_t targetState;
  std::uint16_t nextState;
  const std::uint16_t* outputSamples;
};

// Data stage lengths, 8 + 2 x sequence length and 14 + 2 x (sequence length + output count), with
// a negative length or count taken as 0; in 64 bits, so that no count overflows.
std::int64_t setupPacketLength(std::int32_t sequenceLength);
std::int64_t smallRunPacketLength(std::int32_t sequenceLength, std::int32_t outputCount);

// The packets; each must fit below 64 bytes (the caller chose the single-request form for that).
ControlPacket setupPacket(const PacketWords& words, const PacketSequence& sequence);
ControlPacket smallRunPacket(const PacketWords& words, const SmallRunBlock& run,
                             const PacketSequence& sequence);

}  // namespace korax
