// A file that receives an acquisition's samples frame by frame, whatever its format.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korax::cli {

class JsonValue;

// What a file holds of each sample: the device's int16 code; the code's bits as uint16 (-1 is
// 65535, not offset binary); or volts as float32, the int16 code times its column's volts per code.
enum class SampleType { kInt16, kUint16, kFloat32Volts };

// What the samples mean, from the device's range table: known only once the device is known, so
// given to a file after it is created and before its first frame.
struct SampleUnits {
  std::vector<double> voltsPerCode;  // one per column; empty: not known
  double frameSeconds = 0;           // the frame period; 0: not known

  // Whole frames of codes as volts, into `volts` (resized to fit; its memory is kept from call to
  // call).
  void toVolts(std::span<const std::uint16_t> codes, std::vector<float>& volts) const;
};

class SampleFile {
 public:
  virtual ~SampleFile() = default;
  // Appends whole frames (one sample per column each, in column order). A write the file cannot
  // take (disk full, file size limit) throws WriteFailure (output_file.h): the file then holds
  // the whole frames written before it, and finish() still completes it with them.
  virtual void append(std::span<const std::uint16_t> samples) = 0;
  // Completes the file with what it holds and puts it in place; until then the target is
  // unchanged. Throws std::runtime_error naming the file and the problem.
  virtual void finish() = 0;
  // Makes every frame appended so far durable and the file readable with them, as it will be left
  // if the program dies: called about once a second during a run, so it must not allocate. May
  // throw WriteFailure as append() does.
  virtual void checkpoint() {}
  // The sidecar's fields, for a format that keeps them inside the file (HDF5's attributes);
  // called once, before finish().
  virtual void describe(const JsonValue& /*fields*/) {}
  // The samples' units: a file of volts (SampleType::kFloat32Volts) needs them before its first
  // frame, and a CSV file with a time column its frame period.
  virtual void setUnits(const SampleUnits& /*units*/) {}
  virtual std::uint64_t frames() const = 0;
};

}  // namespace korax::cli
