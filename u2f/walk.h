// What GetSizeU2F and DecodeU2F share: the checks of the caller's arrays and the opening of the
// chunk walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korax.h"
#include "u2f/container_file.h"

namespace korax::u2f {

struct WalkArguments {
  std::int32_t product;
  std::uint32_t selectorCount;
  U2FSelector* selectors;
  std::int32_t* fileStampOut;
  std::int32_t* versions;
  // The reader's own optional array: sizes of GetSizeU2F, destinations of DecodeU2F.
  const void* outputs;
  std::size_t outputSize;  // bytes per entry of outputs
};

// Whether an array of selectorCount entries can exist at `array` (null is allowed: optional).
bool optionalArrayUsable(const void* array, std::uint32_t count, std::size_t elementSize);
// Whether the selectors, versions and outputs arrays can exist.
bool walkArraysUsable(const WalkArguments& arguments);

// Opens the walk: checks the opened file's header and product, then the caller's arrays (so that
// file faults come first, and arrays that cannot be real get nothing written), stores the file
// stamp and sets every entry of versions to -1.
ErrorCode beginWalk(ContainerFile& file, const WalkArguments& arguments, U2FFileHeader& header);

// Sets `count` entries of a caller array to `value`.
ErrorCode fillCallerArray(std::int32_t* array, std::uint32_t count, std::int32_t value);

}  // namespace korax::u2f
