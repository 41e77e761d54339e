#include "tools/korax/npy_writer.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace korax::cli {
namespace {

// The samples are written as they lie in memory, so the type names the host's byte order.
constexpr char kByteOrder = std::endian::native == std::endian::little ? '<' : '>';

}  // namespace

std::array<std::uint8_t, kNpyHeaderBytes> npyHeader(SampleType type, std::uint64_t frames,
                                                    std::uint32_t columns) {
  std::array<std::uint8_t, kNpyHeaderBytes> header{};
  constexpr std::size_t kPreamble = 10;  // magic (6), version (2), header length (2)
  std::memcpy(header.data(), "\x93NUMPY\x01\x00", 8);
  header[8] = static_cast<std::uint8_t>((kNpyHeaderBytes - kPreamble) & 0xFF);
  header[9] = static_cast<std::uint8_t>((kNpyHeaderBytes - kPreamble) >> 8);
  char dictionary[kNpyHeaderBytes - kPreamble + 1];
  const int length =
      std::snprintf(dictionary, sizeof dictionary,
                    "{'descr': '%c%s', 'fortran_order': False, 'shape': (%llu, %u), }", kByteOrder,
                    type == SampleType::kInt16    ? "i2"
                    : type == SampleType::kUint16 ? "u2"
                                                  : "f4",
                    static_cast<unsigned long long>(frames), columns);
  // The largest shape, (2^64 - 1, 2^32 - 1), still leaves room for the padding and newline.
  std::memset(header.data() + kPreamble, ' ', kNpyHeaderBytes - kPreamble);
  std::memcpy(header.data() + kPreamble, dictionary, static_cast<std::size_t>(length));
  header.back() = '\n';
  return header;
}

NpyWriter::NpyWriter(std::string path, Existing existing, SampleType type, std::uint32_t columns)
    : file_(std::move(path), existing), type_(type), columns_(columns) {
  if (columns_ == 0) throw std::invalid_argument("an array of no columns");
  file_.write(npyHeader(type_, 0, columns_));
}

void NpyWriter::append(std::span<const std::uint16_t> samples) {
  if (samples.size() % columns_ != 0) throw std::logic_error("a part of a frame");
  if (!samples.empty()) file_.recorded();
  if (type_ == SampleType::kFloat32Volts) {
    units_.toVolts(samples, volts_);
    file_.write({reinterpret_cast<const std::uint8_t*>(volts_.data()), volts_.size() * 4});
  } else {
    file_.write({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes()});
  }
}

std::uint64_t NpyWriter::frames() const {
  return (file_.size() - kNpyHeaderBytes) / frameBytes();
}

// The samples reach the disk before the header that counts them: whatever the disk keeps of a
// checkpoint, the header never promises more frames than the file holds.
void NpyWriter::checkpoint() {
  file_.sync();
  file_.writeAt(0, npyHeader(type_, frames(), columns_));
  file_.sync();
}

void NpyWriter::setUnits(const SampleUnits& units) {
  if (!units.voltsPerCode.empty() && units.voltsPerCode.size() != columns_)
    throw std::invalid_argument("volts per code for another number of columns");
  units_ = units;
}

void NpyWriter::finish() {
  // A failed write may have left a part of a frame at the end.
  file_.truncate(kNpyHeaderBytes + frames() * frameBytes());
  file_.writeAt(0, npyHeader(type_, frames(), columns_));
  file_.commit();
}

}  // namespace korax::cli
