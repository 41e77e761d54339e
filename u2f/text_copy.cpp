/*
 * Fills a caller buffer in two phases, the cut text and then blocks of zeros, and gives up at the
 * first write that fails.
 */
#include "u2f/text_copy.h"

#include <algorithm>

#include "u2f/caller_memory.h"

namespace korax::u2f {

bool copyZeroFilled(char* destination, std::string_view text, std::uint64_t capacity) {
  const auto textBytes = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), capacity));
  if (!writeCallerMemory(destination, text.data(), textBytes)) return false;
  static constexpr char kZeros[4096] = {};
  // A 5-byte text with capacity 5000 takes 4096 zeros, then 899.
  for (std::uint64_t at = textBytes; at < capacity;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof kZeros, capacity - at));
    if (!writeCallerMemory(destination + at, kZeros, n)) return false;
    at += n;
  }
  return true;
}

}  // namespace korax::u2f
