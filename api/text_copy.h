// Text copied into caller buffers: the terminated copy of the status and version texts and the
// zero-filled copy of the container and catalogue texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace korax {

// Copies `source` into `destination` up to size - 1 characters and terminates it. A size of 1
// yields an empty text; a size of 0 or less writes nothing.
void copyText(char* destination, const char* source, std::int32_t size);

// Writes exactly `capacity` bytes: the text (cut to `capacity`, then unterminated) followed by
// zero bytes. False when the caller buffer cannot be written.
bool copyZeroFilled(char* destination, std::string_view text, std::uint64_t capacity);

}  // namespace korax
