/*
 * Compares chunk headers with the caller's selectors, treating both as nine words in the same
 * order. findSelector copies selectors in batches and returns the first match with its copy; the
 * caller of it then runs fillBack on that copy and writes it back itself. Matching comes before
 * filling, because a filled field no longer accepts other values.
 */
#include "u2f/selector.h"

#include <algorithm>
#include <array>

#include "api/caller_memory.h"

namespace korax::u2f {
namespace {

constexpr std::size_t kFields = 9;
// These positions have to agree with the order in valuesOf and fieldsOf; moving a field there
// changes which ones get special treatment.
constexpr std::size_t kVersion = 1;
constexpr std::size_t kSize = 6;
constexpr std::size_t kChecksum = 8;

// Selectors read from the caller per call, so many selectors cost few guarded reads.
constexpr std::uint32_t kBatch = 64;

// The nine words of a chunk header or a selector (both have the same fields).
template <typename Record>
std::array<std::int32_t, kFields> valuesOf(const Record& record) {
  return {record.function, record.version, record.device,    record.chip,    record.speed,
          record.memory,   record.size,    record.algorithm, record.checksum};
}

std::array<std::int32_t*, kFields> fieldsOf(U2FSelector& selector) {
  return {&selector.function, &selector.version,   &selector.device,
          &selector.chip,     &selector.speed,     &selector.memory,
          &selector.size,     &selector.algorithm, &selector.checksum};
}

}  // namespace

bool selectorMatches(const U2FSelector& selector, const U2FChunkHeader& chunk) {
  const auto wanted = valuesOf(selector);
  const auto actual = valuesOf(chunk);
  // Stops before the checksum, so a selector's checksum never prevents a match.
  for (std::size_t i = 0; i < kChecksum; ++i) {
    const std::int32_t value = wanted[i];
    // Version and size accept 0 as well as -1 for any value, while in the other fields 0 is a real
    // code: function 0 matches only function 0.
    const bool anyWhenZero = i == kVersion || i == kSize;
    if (value != -1 && !(anyWhenZero && value == 0) && value != actual[i]) return false;
  }
  return true;
}

// Replaces -1 only. A version given as 0 matches version 7 but stays 0, and a checksum of -1 is
// filled although it was not compared.
void fillBack(U2FSelector& selector, const U2FChunkHeader& chunk) {
  const auto fields = fieldsOf(selector);
  const auto actual = valuesOf(chunk);
  for (std::size_t i = 0; i < kFields; ++i)
    if (*fields[i] == -1) *fields[i] = actual[i];
}

ErrorCode findSelector(const U2FSelector* selectors, std::uint32_t count,
                       const U2FChunkHeader& chunk, std::uint32_t& index, U2FSelector& selector) {
  U2FSelector batch[kBatch];
  for (std::uint32_t first = 0; first < count; first += kBatch) {
    // The last batch may be smaller: with 100 selectors the rounds read 64 and 36.
    const std::uint32_t n = std::min(kBatch, count - first);
    if (!readCallerMemory(batch, selectors + first, n * sizeof(U2FSelector)))
      return KORAX_U2F_MEMORY_ERROR;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (selectorMatches(batch[i], chunk)) {
        index = first + i;
        selector = batch[i];
        return KORAX_U2F_SUCCESS;
      }
    }
  }
  // Reached without a match, also when count is 0; `selector` is then left as it was.
  index = count;
  return KORAX_U2F_SUCCESS;
}

}  // namespace korax::u2f
