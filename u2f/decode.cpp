// DecodeU2F: copies the data of the chunks that the selectors match into the caller's buffers.
#include <algorithm>

#include "api/c_boundary.h"
#include "api/caller_memory.h"
#include "korax.h"
#include "u2f/container.h"
#include "u2f/selector.h"
#include "u2f/walk.h"

namespace korax::u2f {
namespace {

// Reports a match (version, filled-back selector) and finds its destination (null: none).
ErrorCode reportMatch(const WalkArguments& arguments, uint8_t* const* destinations,
                      std::uint32_t index, U2FSelector& selector, const U2FChunkHeader& chunk,
                      std::uint8_t*& destination) {
  if (arguments.versions != nullptr && !writeCaller(arguments.versions + index, chunk.version))
    return KORAX_U2F_MEMORY_ERROR;
  fillBack(selector, chunk);
  if (!writeCaller(arguments.selectors + index, selector)) return KORAX_U2F_MEMORY_ERROR;
  destination = nullptr;
  if (destinations != nullptr && !readCaller(destination, destinations + index))
    return KORAX_U2F_MEMORY_ERROR;
  return KORAX_U2F_SUCCESS;
}

// Up to this size a block's pages are probed one by one; a larger block is checked against the
// memory map, which then covers the blocks that follow in the same mapping.
constexpr std::size_t kProbedBytes = 256 * 1024;

// Reads the chunk's data straight into the destination, block by block as far as the destination
// lies in writable memory, then checks its checksum. Bytes before an unwritable place are stored,
// as they would be one by one.
ErrorCode fetch(ContainerFile& file, const U2FChunkHeader& chunk, std::uint8_t* destination) {
  std::uintptr_t writableEnd = 0;
  return readChunkBody(file, chunk, [&](std::size_t offset, std::size_t& length) -> std::uint8_t* {
    std::uint8_t* block = destination + offset;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    if (start < writableEnd && length <= writableEnd - start) return block;
    if (length <= kProbedBytes && callerRangeWritable(block, length)) return block;
    if (start >= writableEnd) writableEnd = writableExtent(block);
    if (start >= writableEnd) return nullptr;
    length = static_cast<std::size_t>(std::min<std::uintptr_t>(length, writableEnd - start));
    return block;
  });
}

ErrorCode decode(const char* fileName, const WalkArguments& arguments,
                 uint8_t* const* destinations) {
  ContainerFile file(fileName);
  U2FFileHeader header{};
  if (const ErrorCode error = beginWalk(file, arguments, header)) return error;
  std::uint32_t fetched = 0;
  for (std::uint32_t chunkIndex = 0; chunkIndex < header.chunkCount; ++chunkIndex) {
    U2FChunkHeader chunk{};
    if (const ErrorCode error = readChunkHeader(file, chunk)) return error;
    std::uint32_t index = 0;
    U2FSelector selector{};
    if (const ErrorCode error =
            findSelector(arguments.selectors, arguments.selectorCount, chunk, index, selector))
      return error;
    std::uint8_t* destination = nullptr;
    if (index < arguments.selectorCount) {
      if (const ErrorCode error =
              reportMatch(arguments, destinations, index, selector, chunk, destination))
        return error;
    }
    if (destination == nullptr) {
      skipChunkBody(file, chunk);
      continue;
    }
    if (const ErrorCode error = fetch(file, chunk, destination)) return error;
    if (++fetched == arguments.selectorCount) return KORAX_U2F_SUCCESS;
  }
  return KORAX_U2F_SUCCESS;
}

}  // namespace
}  // namespace korax::u2f

extern "C" KORAX_API ErrorCode DecodeU2F(const char* fileName, int32_t product,
                                         uint32_t selectorCount, U2FSelector* selectors,
                                         int32_t* fileStampOut, int32_t* versions,
                                         uint8_t* const* destinations) {
  const korax::u2f::WalkArguments arguments{product,  selectorCount, selectors,       fileStampOut,
                                            versions, destinations,  sizeof(uint8_t*)};
  return korax::containerCall(
      [&] { return korax::u2f::decode(fileName, arguments, destinations); });
}
