// HDF5 for an acquisition's samples: one dataset `samples` of shape (frames, columns), 16-bit
// little-endian, chunked, shuffled and deflated, extended frame by frame as the run goes; the
// sidecar's fields become the dataset's attributes.
//
// The file is written as NAME.partial beside the target, flushed at each checkpoint, and renamed
// into place by finish(). A run that ends in an error keeps NAME.partial with the frames it
// holds (all of them up to the last checkpoint); one that ends before any frame leaves nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/korax/json_value.h"
#include "tools/korax/npy_writer.h"
#include "tools/korax/output_file.h"
#include "tools/korax/sample_file.h"

namespace korax::cli {

// Why this build writes no HDF5 (the Windows build has no HDF5 library), or null when it does.
const char* hdf5UnavailableReason();

// The writer; throws std::runtime_error with hdf5UnavailableReason() in a build without HDF5.
std::unique_ptr<SampleFile> createHdf5Writer(const std::string& path, Existing existing,
                                             SampleType type, std::uint32_t columns);

// The sidecar's fields as attributes: each a name and a scalar (bool, integer, number, string) or
// an array of scalars of one kind. Objects are flattened with dotted names; an array of objects
// gives one array per member ("columns.input"), a number missing from some of the objects being
// NaN there and a string empty; null and empty values are left out (the attribute sidecar_json
// holds the whole); an array that mixes kinds is kept as its JSON text.
std::vector<std::pair<std::string, JsonValue>> hdf5Attributes(const JsonValue& fields);

}  // namespace korax::cli
