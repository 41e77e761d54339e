// Status messages and the bounded text copy shared by the message and version functions.
#pragma once

#include <cstdint>

namespace korax {

// Copies `source` into `destination` up to size - 1 characters and terminates it. A size of 1
// yields an empty text; a size of 0 or less writes nothing.
void copyText(char* destination, const char* source, int32_t size);

// The message of a status code, or null for a code without one.
const char* statusMessage(int32_t status);

}  // namespace korax
