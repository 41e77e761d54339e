// A greedy LZSS compressor for the SZDD form: good enough for fixtures and benchmarks, and
// independent of the decompressor that reads the files back.
#include <algorithm>

#include "u2f/u2f_writer.h"

namespace korax::u2f {
namespace {

// These bytes open the output unchanged; compressSzdd puts the 32-bit length right after them.
constexpr std::uint8_t kMagic[] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, 0x41, 0x00};
constexpr std::size_t kWindow = 4096;
constexpr std::size_t kWindowStart = kWindow - 16;  // window position of the first output byte
constexpr std::size_t kShortest = 3;
// A match stores its length minus 3 in four bits, so 3 to 18 is the whole range that fits.
constexpr std::size_t kLongest = 18;
constexpr unsigned kHashBits = 15;

unsigned hashAt(std::span<const std::uint8_t> data, std::size_t at) {
  const std::uint32_t key = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
  return (key * 2654435761u) >> (32 - kHashBits);
}

class Compressor {
 public:
  explicit Compressor(std::span<const std::uint8_t> data) : data_(data) {}

  // Appends one item (literal or match) and returns whether it was a literal.
  bool item(std::vector<std::uint8_t>& out) {
    // matchLength also sets candidate_, which the match branch below reads, so it has to run
    // first.
    const std::size_t length = matchLength();
    if (length < kShortest) {
      remember(at_);
      out.push_back(data_[at_++]);
      return true;
    }
    // A source at input offset 0 lies at window position 4080 (0xFF0). With length 5 the two bytes
    // are 0xF0, the low eight position bits, and 0xF2, the high four bits beside 5 - 3.
    const std::size_t position = (static_cast<std::size_t>(candidate_) + kWindowStart) % kWindow;
    out.push_back(static_cast<std::uint8_t>(position));
    out.push_back(static_cast<std::uint8_t>((position >> 4 & 0xF0) | (length - kShortest)));
    // Positions inside the match are recorded too, so that later matches can start there.
    for (std::size_t i = 0; i < length; ++i) remember(at_ + i);
    at_ += length;
    return false;
  }
  bool done() const { return at_ >= data_.size(); }

 private:
  std::size_t matchLength() {
    candidate_ = -1;
    // The hash reads three bytes, so the last two positions of the input always become literals.
    if (at_ + kShortest > data_.size()) return 0;
    const std::int64_t found = last_[hashAt(data_, at_)];
    // Distances stop at 4095, since the position is taken modulo the 4096-byte window.
    if (found < 0 || at_ - static_cast<std::size_t>(found) >= kWindow) return 0;
    candidate_ = found;
    const std::size_t limit = std::min(kLongest, data_.size() - at_);
    std::size_t length = 0;
    // The source may run into the bytes being matched: in "AAAAA" the second item copies four
    // bytes from one byte back. Comparing the bytes also weeds out hash collisions, which end
    // below kShortest.
    while (length < limit && data_[static_cast<std::size_t>(found) + length] == data_[at_ + length])
      ++length;
    return length;
  }
  void remember(std::size_t at) {
    if (at + kShortest <= data_.size()) last_[hashAt(data_, at)] = static_cast<std::int64_t>(at);
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  std::int64_t candidate_ = -1;
  std::vector<std::int64_t> last_ = std::vector<std::int64_t>(1u << kHashBits, -1);
};

}  // namespace

std::vector<std::uint8_t> compressSzdd(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  const auto length = static_cast<std::uint32_t>(data.size());
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(length >> shift));
  Compressor compressor(data);
  while (!compressor.done()) {
    // An index is kept because push_back can move the buffer. Bits fill from the lowest, 1 for a
    // literal, so "AAAAA" gives control byte 0x01.
    const std::size_t controlAt = out.size();
    out.push_back(0);
    for (unsigned bit = 0; bit < 8 && !compressor.done(); ++bit)
      if (compressor.item(out)) out[controlAt] |= static_cast<std::uint8_t>(1u << bit);
  }
  return out;
}

}  // namespace korax::u2f
