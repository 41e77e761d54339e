/*
 * Prepares a walk over a container's chunks: the file is opened and its header judged before any
 * caller array is looked at. After that the caller's arrays are checked together, and only then is
 * something stored in them. Each step returns its own error at once, so a failure in a later step
 * can leave earlier results already written.
 */
#include "u2f/walk.h"

#include <algorithm>

#include "api/caller_memory.h"
#include "u2f/container.h"

namespace korax::u2f {

bool optionalArrayUsable(const void* array, std::uint32_t count, std::size_t elementSize) {
  return array == nullptr || callerArrayReadable(array, count, elementSize);
}

// The selectors go through the check without the null exception that versions and outputs get.
bool walkArraysUsable(const WalkArguments& arguments) {
  const std::uint32_t count = arguments.selectorCount;
  return callerArrayReadable(arguments.selectors, count, sizeof(U2FSelector)) &&
         optionalArrayUsable(arguments.versions, count, sizeof(std::int32_t)) &&
         optionalArrayUsable(arguments.outputs, count, arguments.outputSize);
}

ErrorCode beginWalk(ContainerFile& file, const WalkArguments& arguments, U2FFileHeader& header) {
  if (!file.open()) return KORAX_U2F_OPEN_FILE_ERROR;
  if (const ErrorCode error = readFileHeader(file, header)) return error;
  // A requested product of -1 accepts whatever product the header names.
  if (arguments.product != -1 && arguments.product != header.product)
    return KORAX_U2F_PRODUCT_ERROR;
  if (!walkArraysUsable(arguments)) return KORAX_U2F_MEMORY_ERROR;
  if (arguments.fileStampOut != nullptr && !writeCaller(arguments.fileStampOut, header.fileStamp))
    return KORAX_U2F_MEMORY_ERROR;
  if (arguments.versions == nullptr) return KORAX_U2F_SUCCESS;
  return fillCallerArray(arguments.versions, arguments.selectorCount, -1);
}

// Writes in blocks of up to 1024 entries, so 2500 entries take 1024, 1024 and 452. A count of zero
// writes nothing and succeeds.
ErrorCode fillCallerArray(std::int32_t* array, std::uint32_t count, std::int32_t value) {
  std::int32_t block[1024];
  std::fill(std::begin(block), std::end(block), value);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min<std::uint32_t>(std::size(block), count - done);
    if (!writeCallerMemory(array + done, block, n * sizeof(std::int32_t)))
      return KORAX_U2F_MEMORY_ERROR;
    done += n;
  }
  return KORAX_U2F_SUCCESS;
}

}  // namespace korax::u2f
