// A file that receives an acquisition's samples frame by frame, whatever its format.
#pragma once

#include <cstdint>
#include <span>

namespace korax::cli {

class JsonValue;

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
  virtual std::uint64_t frames() const = 0;
};

}  // namespace korax::cli
