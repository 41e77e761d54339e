// What a ROM write is checked with: the first byte at which the block read back differs from the
// block written, said the same way by every ROM command.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace korax::cli {

// "ROM address 0x7000 holds 0xFF, the file 0x00" for the first byte that differs, where the
// block's first byte is at ROM address `firstAddress`; nullopt when the two are the same.
inline std::optional<std::string> describeDifference(const std::vector<std::uint8_t>& written,
                                                     const std::vector<std::uint8_t>& read,
                                                     std::uint32_t firstAddress) {
  const auto [w, r] = std::mismatch(written.begin(), written.end(), read.begin(), read.end());
  if (w == written.end()) return std::nullopt;  // both hold the same number of bytes
  const auto at = static_cast<std::uint32_t>(w - written.begin());
  char text[64];
  std::snprintf(text, sizeof text, "ROM address 0x%04X holds 0x%02X, the file 0x%02X",
                static_cast<unsigned>(firstAddress + at), r != read.end() ? *r : 0u,
                static_cast<unsigned>(*w));
  return std::string(text);
}

}  // namespace korax::cli
