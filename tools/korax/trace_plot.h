// A plot of an acquisition's traces, one panel per column, drawn with cairo into a PNG or an SVG
// file. The plot keeps the minimum and maximum of each column over buckets of frames, never the
// samples: when the buckets fill the width, neighbours merge and a bucket spans twice as many
// frames, so a run of any length costs the same small memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/korax/output_file.h"
#include "tools/korax/sample_file.h"

namespace korax::cli {

enum class PlotFormat { kPng, kSvg };

// Why this build draws no plots (the Windows build has no cairo), or null when it draws them.
const char* plotUnavailableReason();

// How the plot reads its samples and labels its axes.
struct PlotAxes {
  SampleType codes = SampleType::kInt16;  // how a sample's bits read as a number: int16 or uint16
  std::vector<double> voltsPerCode;       // one per column: the y axes in volts; empty: in codes
  double frameSeconds = 0;                // the x axis in seconds; 0: in frames
};

class TracePlot {
 public:
  TracePlot(std::vector<std::string> columnNames, PlotAxes axes);
  // Adds whole frames.
  void add(std::span<const std::uint16_t> samples);
  // Draws the plot into `file` and commits it (whole or not at all); throws std::runtime_error
  // naming the file and the problem.
  void write(OutputFile& file, PlotFormat format, const std::string& title) const;

  static constexpr std::size_t kMaxBuckets = 1024;

 private:
  struct Bucket {
    std::int32_t low;
    std::int32_t high;
  };
  friend class PlotDrawing;
  std::int32_t value(std::uint16_t sample) const;
  void mergeBuckets();

  std::vector<std::string> names_;
  PlotAxes axes_;
  std::vector<std::vector<Bucket>> buckets_;  // per column
  std::uint64_t framesPerBucket_ = 1;
  std::uint64_t framesInLast_ = 0;  // frames in each column's last bucket
  std::uint64_t frames_ = 0;
};

}  // namespace korax::cli
