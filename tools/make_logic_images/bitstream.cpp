#include "tools/make_logic_images/bitstream.h"

#include <cstddef>

namespace korax::tools {

namespace {

// Collects stream bits in order and packs them least significant bit first.
class BitWriter {
 public:
  void bit(bool value) { bits_.push_back(value); }
  void ones(std::size_t count) { bits_.insert(bits_.end(), count, true); }
  // `count` bits of `value`, most significant first.
  void field(std::uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bit(((value >> i) & 1) != 0);
  }
  std::size_t size() const { return bits_.size(); }
  std::vector<std::uint8_t> bytes(std::size_t imageBytes) const {
    std::vector<std::uint8_t> out(imageBytes, 0xFF);
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      if (!bits_[i]) out[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8)));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// Deterministic filler for the frame data, different for every design.
class Filler {
 public:
  explicit Filler(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  bool next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return (state_ & 1) != 0;
  }

 private:
  std::uint64_t state_;
};

constexpr unsigned kPostambleBits = 4;

void writeFrames(BitWriter& out, const sim::FrameGeometry& geometry, std::uint64_t tag) {
  Filler filler(tag);
  const std::uint32_t dataBits = geometry.bitsPerFrame - 4;
  for (std::uint32_t frame = 0; frame < geometry.frames; ++frame) {
    out.bit(false);
    for (std::uint32_t i = 0; i < dataBits; ++i) {
      const bool tagBit = frame == 0 && i < sim::kTagBits;
      out.bit(tagBit ? ((tag >> (sim::kTagBits - 1 - i)) & 1) != 0 : filler.next());
    }
    out.ones(3);
  }
}

}  // namespace

std::vector<std::uint8_t> makeLogicImage(sim::LogicDesign design) {
  const sim::FrameGeometry geometry = sim::frameGeometry(sim::designKind(design));
  const std::uint64_t streamBits =
      sim::kHeaderBits + std::uint64_t{geometry.frames} * geometry.bitsPerFrame + kPostambleBits;
  BitWriter out;
  out.ones(8);
  out.field(0b0010, 4);
  // The FPGA starts up after this many clocks, two before the end of the postamble.
  out.field(streamBits - 2, 24);
  out.ones(4);
  writeFrames(out, geometry, sim::designTag(design));
  out.ones(kPostambleBits);
  return out.bytes(geometry.imageBytes);
}

}  // namespace korax::tools
