/*
 * Builds the byte images of the two single-request packets in memory; nothing is sent from here.
 * The length functions serve both the callers' choice of form and the packets' own size, so the
 * two cannot disagree. Each packet is sized first, and a length that does not fit leaves it empty;
 * otherwise a writer fills it front to back, so the order of the writer calls is the wire layout.
 */
#include "acquisition/setup_packets.h"

#include <algorithm>

#include "common/little_endian.h"

namespace korax {
namespace {

// Widening before the callers double and add keeps the largest count exact: 2 x 2147483647 =
// 4294967294.
std::int64_t atLeastZero(std::int32_t count) {
  return std::max<std::int64_t>(count, 0);
}

// Packs words and bytes one after the other from the start of a packet.
class PacketWriter {
 public:
  // Holds a reference, so the packet must outlive the writer. The writes are not checked against
  // the array; the length test in emptyPacket has to come first.
  explicit PacketWriter(ControlPacket& packet) : packet_(packet) {}
  void byte(std::uint8_t value) { packet_.bytes[at_++] = value; }
  void word(std::uint16_t value) {
    storeLittleEndian16(&packet_.bytes[at_], value);
    at_ += 2;
  }
  void head(const PacketWords& words) {
    for (std::uint16_t value : {words.interval, words.configuration, words.startMode, words.run})
      word(value);
  }
  void entries(const PacketSequence& sequence) {
    for (std::int32_t i = 0; i < sequence.sent; ++i)
      word(static_cast<std::uint16_t>(sequence.entries[i]));
  }

 private:
  ControlPacket& packet_;
  std::uint32_t at_ = 0;
};

// An empty packet of `length` bytes; none at all when the length does not fit a control transfer
// (the caller's mistake: such a set-up takes the step-by-step form).
ControlPacket emptyPacket(std::int64_t length) {
  ControlPacket packet;
  // A refused length leaves `length` at 0, which no real packet has because of its head; the
  // builders test for that before packing.
  if (length < static_cast<std::int64_t>(kControlDataLimit))
    packet.length = static_cast<std::uint32_t>(length);
  return packet;
}

}  // namespace

std::int64_t setupPacketLength(std::int32_t sequenceLength) {
  return kSetupPacketHead + 2 * atLeastZero(sequenceLength);
}

std::int64_t smallRunPacketLength(std::int32_t sequenceLength, std::int32_t outputCount) {
  return kSmallRunPacketHead + 2 * (atLeastZero(sequenceLength) + atLeastZero(outputCount));
}

ControlPacket setupPacket(const PacketWords& words, const PacketSequence& sequence) {
  // Sized by `length` but filled by `sent`: 5 entries the device already holds give 18 bytes, of
  // which only the 8 of the head are packed.
  ControlPacket packet = emptyPacket(setupPacketLength(sequence.length));
  if (packet.length == 0) return packet;
  PacketWriter writer(packet);
  writer.head(words);
  writer.entries(sequence);
  return packet;
}

ControlPacket smallRunPacket(const PacketWords& words, const SmallRunBlock& run,
                             const PacketSequence& sequence) {
  ControlPacket packet = emptyPacket(smallRunPacketLength(sequence.length, run.outputCount));
  if (packet.length == 0) return packet;
  PacketWriter writer(packet);
  writer.head(words);
  // The two counts take one byte each and together fill one word, so the counter states start at
  // byte 10 and the sequence at byte 14.
  writer.byte(static_cast<std::uint8_t>(atLeastZero(run.outputCount)));
  writer.byte(static_cast<std::uint8_t>(atLeastZero(run.inputCount)));
  writer.word(run.targetState);
  writer.word(run.nextState);
  writer.entries(sequence);
  // The samples follow the entries actually packed, not the room kept for them. With 4 cached
  // entries and 2 outputs the packet is 26 bytes long, the outputs lie in bytes 14 to 17, and the
  // rest stays zero.
  for (std::int32_t i = 0; i < run.outputCount; ++i) writer.word(run.outputSamples[i]);
  return packet;
}

}  // namespace korax
