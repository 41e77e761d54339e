// Text comparison as Windows does it for registry names, profile keys and setting values.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace korax::platform {

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace korax::platform
