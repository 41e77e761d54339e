// The bounded copy of the diagnostic texts into caller buffers.
#pragma once

#include <cstdint>
#include <string_view>

namespace korax::u2f {

// Writes exactly `capacity` bytes: the text (cut to `capacity`, then unterminated) followed by
// zero bytes. False when the caller buffer cannot be written.
bool copyZeroFilled(char* destination, std::string_view text, std::uint64_t capacity);

}  // namespace korax::u2f
