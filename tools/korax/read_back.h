// What a ROM write is checked with: the first byte at which the block read back differs from the
// block written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korax::cli {

inline std::optional<std::size_t> firstDifference(const std::vector<std::uint8_t>& written,
                                                  const std::vector<std::uint8_t>& read) {
  const auto [w, r] = std::mismatch(written.begin(), written.end(), read.begin(), read.end());
  if (w == written.end() && r == read.end()) return std::nullopt;
  return static_cast<std::size_t>(w - written.begin());
}

}  // namespace korax::cli
