// Number arguments of the command line: every integer option and positional reads through one
// CLI11 transform around readNumber, so all of them take decimal or 0x-hexadecimal digits and
// refuse anything else with the same message.
#pragma once

#include <CLI/CLI.hpp>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "common/strict_number.h"

namespace korax::cli {

// "N" as the help text shows the range: decimal below 0x10000, hexadecimal above.
template <std::integral T>
std::string numberText(T value) {
  if (value < 0 || value < 0x10000) return std::to_string(value);
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// A transform that reads the argument as a T within [minimum, maximum] and hands CLI11 its
// decimal form; the problem otherwise.
template <std::integral T>
CLI::Validator number(T minimum = std::numeric_limits<T>::min(),
                      T maximum = std::numeric_limits<T>::max()) {
  const std::string range = numberText(minimum) + " to " + numberText(maximum);
  return CLI::Validator(
      [minimum, maximum, range](std::string& text) {
        const auto value = readNumber<T>(text, minimum, maximum);
        if (!value)
          return "'" + text + "' is not a number from " + range + " (decimal or 0x-hexadecimal)";
        text = std::to_string(*value);
        return std::string();
      },
      "N in " + range);
}

// A transform for a time in seconds: a finite decimal number above 0 (nan, inf and negative
// numbers are refused).
CLI::Validator seconds();

// A 32-bit word given as a signed or unsigned number, kept as its bit pattern; false when `text`
// is no such number.
bool parseWord(std::string_view text, std::int32_t& word);
// The same as a transform: the word's signed decimal form goes on to CLI11.
CLI::Validator word32();

}  // namespace korax::cli
