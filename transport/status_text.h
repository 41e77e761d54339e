// The status messages.
#pragma once

#include <cstdint>

namespace korax {

// The message of a status code, or null for a code without one.
const char* statusMessage(int32_t status);

}  // namespace korax
