// NumPy's .npy format for a 2-D array of samples (int16 or uint16 codes, or float32 volts), shape
// (frames, columns), in C order.
//
// The frame count is known only when the acquisition ends, so the header has a fixed size: the
// writer reserves it with a shape of 0 frames, appends the samples as they come, and writes the
// header again with the frames so far at each checkpoint and with the final shape just before
// the file is put in place. The file is NAME.npy.partial until then: a run that dies leaves one
// that NumPy loads with the frames of its last checkpoint, and a write that fails (disk full)
// leaves one that is completed with every whole frame written before it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/korax/output_file.h"
#include "tools/korax/sample_file.h"

namespace korax::cli {

// The header, magic and version 1.0 included, padded with spaces to kNpyHeaderBytes.
inline constexpr std::size_t kNpyHeaderBytes = 128;
std::array<std::uint8_t, kNpyHeaderBytes> npyHeader(SampleType type, std::uint64_t frames,
                                                    std::uint32_t columns);

class NpyWriter final : public SampleFile {
 public:
  NpyWriter(std::string path, Existing existing, SampleType type, std::uint32_t columns);
  void append(std::span<const std::uint16_t> samples) override;
  void finish() override;
  void setUnits(const SampleUnits& units) override;
  void checkpoint() override;
  // The whole frames in the file.
  std::uint64_t frames() const override;

 private:
  std::uint64_t frameBytes() const {
    return columns_ * std::uint64_t{type_ == SampleType::kFloat32Volts ? 4u : 2u};
  }

  PartialStream file_;
  SampleType type_;
  SampleUnits units_;
  std::uint32_t columns_;
  std::vector<float> volts_;  // one block in volts, for float32
};

}  // namespace korax::cli
