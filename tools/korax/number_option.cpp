/*
 * Checks and converts the numbers given as option text. parseWord does the work for word32, while
 * seconds parses on its own; both validators return an empty string to accept the text, or the
 * message to show.
 */
#include "tools/korax/number_option.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace korax::cli {

bool parseWord(std::string_view text, std::int32_t& word) {
  // The range spans signed and unsigned words, so -1 and 0xFFFFFFFF are both accepted and give the
  // same 32 bits.
  const auto value = readNumber<std::int64_t>(text, INT32_MIN, UINT32_MAX);
  if (!value) return false;
  word = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  return true;
}

CLI::Validator seconds() {
  return CLI::Validator(
      [](std::string& text) {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // `stop != end` refuses trailing characters, as in "5s"; the finite test is needed because
        // from_chars accepts "inf" and "nan".
        if (error != std::errc() || stop != end || !std::isfinite(value) || value <= 0)
          return "'" + text + "' is not a number of seconds above 0";
        return std::string();
      },
      "SECONDS");
}

CLI::Validator word32() {
  return CLI::Validator(
      [](std::string& text) {
        std::int32_t word = 0;
        if (!parseWord(text, word))
          return "'" + text +
                 "' is not a 32-bit word from -2147483648 to 0xFFFFFFFF (decimal or "
                 "0x-hexadecimal)";
        // Rewrites the option's text as signed decimal, so that CLI11 can convert it to an int32_t
        // afterwards: 0xFFFFFFFF becomes "-1".
        text = std::to_string(word);
        return std::string();
      },
      "WORD");
}

}  // namespace korax::cli
