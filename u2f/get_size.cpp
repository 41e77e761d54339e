// GetSizeU2F: the version and size of the chunk that each selector matches.
#include "api/c_boundary.h"
#include "api/caller_memory.h"
#include "korax.h"
#include "u2f/container.h"
#include "u2f/selector.h"
#include "u2f/walk.h"

namespace korax::u2f {
namespace {

// Reports a match: the chunk's size and version, and the filled-back selector.
ErrorCode reportMatch(const WalkArguments& arguments, std::int32_t* sizes, std::uint32_t index,
                      U2FSelector& selector, const U2FChunkHeader& chunk) {
  // The writes are not undone: if a later one fails, the size or version stored before it stays in
  // the caller's array.
  if (sizes != nullptr && !writeCaller(sizes + index, chunk.size)) return KORAX_U2F_MEMORY_ERROR;
  if (arguments.versions != nullptr && !writeCaller(arguments.versions + index, chunk.version))
    return KORAX_U2F_MEMORY_ERROR;
  // Changes only the local copy; the write below is what brings the values to the caller's array.
  fillBack(selector, chunk);
  return writeCaller(arguments.selectors + index, selector) ? KORAX_U2F_SUCCESS
                                                            : KORAX_U2F_MEMORY_ERROR;
}

// Walks every chunk and has no early end, so a later chunk that matches the same selector
// overwrites the size and version of the earlier one.
ErrorCode getSize(const char* fileName, const WalkArguments& arguments, std::int32_t* sizes) {
  ContainerFile file(fileName);
  U2FFileHeader header{};
  if (const ErrorCode error = beginWalk(file, arguments, header)) return error;
  // Zeroed before the walk, so a selector that no chunk matches keeps size 0.
  if (sizes != nullptr) {
    if (const ErrorCode error = fillCallerArray(sizes, arguments.selectorCount, 0)) return error;
  }
  for (std::uint32_t chunkIndex = 0; chunkIndex < header.chunkCount; ++chunkIndex) {
    U2FChunkHeader chunk{};
    if (const ErrorCode error = readChunkHeader(file, chunk)) return error;
    std::uint32_t index = 0;
    U2FSelector selector{};
    // Reads the caller's selectors anew for each chunk and so sees the values filled back earlier.
    // Of two equal selectors with device -1, the first is fixed to device 0 by a chunk of that
    // device, and a following chunk with device 1 can then match the second.
    if (const ErrorCode error =
            findSelector(arguments.selectors, arguments.selectorCount, chunk, index, selector))
      return error;
    // An index equal to the count means that no selector matched, which is not an error.
    if (index < arguments.selectorCount) {
      if (const ErrorCode error = reportMatch(arguments, sizes, index, selector, chunk))
        return error;
    }
    // Needed after a match as well, since only the header has been read and the next one lies
    // behind the data.
    skipChunkBody(file, chunk);
  }
  return KORAX_U2F_SUCCESS;
}

}  // namespace
}  // namespace korax::u2f

extern "C" KORAX_API ErrorCode GetSizeU2F(const char* fileName, int32_t product,
                                          uint32_t selectorCount, U2FSelector* selectors,
                                          int32_t* fileStampOut, int32_t* versions,
                                          int32_t* sizes) {
  const korax::u2f::WalkArguments arguments{product,  selectorCount, selectors,      fileStampOut,
                                            versions, sizes,         sizeof(int32_t)};
  return korax::containerCall([&] { return korax::u2f::getSize(fileName, arguments, sizes); });
}
