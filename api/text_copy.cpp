/*
 * Fills caller text buffers in two ways: copyText stores directly and needs valid pointers, while
 * copyZeroFilled goes through guarded writes and reports failure.
 */
#include "api/text_copy.h"

#include <algorithm>

#include "api/caller_memory.h"

namespace korax {

void copyText(char* destination, const char* source, std::int32_t size) {
  if (size <= 0) return;
  std::int32_t length = 0;
  // With size 4, "abcdef" becomes "abc" plus the terminator.
  while (length < size - 1 && source[length] != '\0') {
    destination[length] = source[length];
    ++length;
  }
  destination[length] = '\0';
}

bool copyZeroFilled(char* destination, std::string_view text, std::uint64_t capacity) {
  const auto textBytes = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), capacity));
  if (!writeCallerMemory(destination, text.data(), textBytes)) return false;
  static constexpr char kZeros[4096] = {};
  // Capacity 10000 after 5 text bytes takes chunks of 4096, 4096 and 1803 zeros.
  for (std::uint64_t at = textBytes; at < capacity;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof kZeros, capacity - at));
    if (!writeCallerMemory(destination + at, kZeros, n)) return false;
    at += n;
  }
  return true;
}

}  // namespace korax
