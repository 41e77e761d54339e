// The one-line description of an ErrorCode.
#pragma once

#include <cstdint>
#include <string>

#include "korax.h"

namespace korax::u2f {

struct ErrorDescription {
  std::string text;     // what the caller's buffer holds in front of its zero bytes
  std::int32_t result;  // 0 when the whole description was accounted for, else -1
};

// Builds the description piece by piece under the capacity accounting of GetErrorType: each piece
// costs its length plus one; the text stops once the capacity is used up.
ErrorDescription describeErrorCode(ErrorCode code, std::uint32_t capacity);

}  // namespace korax::u2f
