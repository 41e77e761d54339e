// Numbers a person typed (environment variables, command-line arguments), read strictly: a typo
// must be refused, never read as some other number. Decimal, or hexadecimal after 0x or 0X; a
// leading zero is still decimal ("0300" is three hundred, never octal 192).
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korax {
namespace strict_number_detail {

constexpr unsigned digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;  // no digit in any base we read
}

// The value of a run of digits; nullopt when it is empty, holds anything else, or passes 64 bits.
constexpr std::optional<std::uint64_t> magnitude(std::string_view digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const unsigned digit = digitValue(c);
    if (digit >= base || value > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
      return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace strict_number_detail

// `text` as a whole number of type T within [minimum, maximum]: digits only, after one leading
// '-' when T is signed and 0x/0X for hexadecimal. No '+', no space, nothing after the digits.
// nullopt for anything else, an empty text and a value out of range included.
template <std::integral T>
constexpr std::optional<T> readNumber(std::string_view text,
                                      T minimum = std::numeric_limits<T>::min(),
                                      T maximum = std::numeric_limits<T>::max()) {
  using namespace strict_number_detail;
  const bool negative = std::is_signed_v<T> && text.starts_with('-');
  if (negative) text.remove_prefix(1);
  unsigned base = 10;
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  const std::optional<std::uint64_t> digits = magnitude(text, base);
  if (!digits) return std::nullopt;
  if (!negative) {
    if (std::cmp_less(*digits, minimum) || std::cmp_greater(*digits, maximum)) return std::nullopt;
    return static_cast<T>(*digits);
  }
  // -digits, formed without overflow: digits - 1 fits an int64_t whenever the result does.
  if (*digits > std::uint64_t{1} << 63) return std::nullopt;
  const std::int64_t value = *digits == 0 ? 0 : -static_cast<std::int64_t>(*digits - 1) - 1;
  if (std::cmp_less(value, minimum) || std::cmp_greater(value, maximum)) return std::nullopt;
  return static_cast<T>(value);
}

}  // namespace korax
