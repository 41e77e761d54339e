// Comma-separated text for small runs: a header line with the column names, then one line per
// frame with its samples as decimal numbers (codes, or volts in their shortest exact float32
// form), optionally led by the frame's time in seconds from the run's first frame. Written as
// NAME.csv.partial until it is finished, like the NumPy file; a write that fails keeps the whole
// lines before it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/korax/npy_writer.h"
#include "tools/korax/output_file.h"
#include "tools/korax/sample_file.h"

namespace korax::cli {

class CsvWriter final : public SampleFile {
 public:
  // With `timeColumn`, each line starts with its frame's time (the units' frame period must then
  // be given before the first frame).
  CsvWriter(std::string path, Existing existing, SampleType type,
            const std::vector<std::string>& columnNames, bool timeColumn = false);
  void append(std::span<const std::uint16_t> samples) override;
  void finish() override;
  void setUnits(const SampleUnits& units) override;
  void checkpoint() override;
  std::uint64_t frames() const override { return frames_; }

 private:
  void appendNumber(std::uint16_t sample, std::size_t column);
  void appendTime(std::uint64_t frame);
  void keepWholeLines(std::uint64_t blockStart);

  PartialStream file_;
  SampleType type_;
  SampleUnits units_;
  std::size_t columns_;
  bool timeColumn_;
  std::uint64_t frames_ = 0;
  std::string text_;  // reused for each block
};

}  // namespace korax::cli
