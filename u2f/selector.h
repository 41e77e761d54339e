// Matching chunk headers against the caller's selectors, and filling matched selectors back.
#pragma once

#include <cstdint>

#include "korax.h"

namespace korax::u2f {

// -1 matches any value; version and size also match any value when 0; the checksum is ignored.
bool selectorMatches(const U2FSelector& selector, const U2FChunkHeader& chunk);
// Every field holding -1 (the checksum too) takes the chunk's value, so that the selector then
// describes that very chunk.
void fillBack(U2FSelector& selector, const U2FChunkHeader& chunk);

// Finds the lowest-index caller selector that matches `chunk`: index gets its index (or `count`
// when none matches) and `selector` a copy of it. A memory error when the selectors cannot be read.
ErrorCode findSelector(const U2FSelector* selectors, std::uint32_t count,
                       const U2FChunkHeader& chunk, std::uint32_t& index, U2FSelector& selector);

}  // namespace korax::u2f
