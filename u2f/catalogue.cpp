// GetInfoU2F: the catalogue text of a key value or an ErrorCode.
#include "u2f/catalogue.h"

#include <algorithm>
#include <string>

#include "api/c_boundary.h"
#include "api/text_copy.h"
#include "platform/platform.h"
#include "u2f/catalogue_tables.h"

namespace korax::u2f {
namespace {

// The most of a text that is copied to the caller.
constexpr std::size_t kTextBytes = 128;

// The highest type looked up in a plain table; anything above it is reported as an undefined type
// of ID.
constexpr std::uint32_t kLastPlainType = KORAX_U2F_ID_ERROR;
// Indexed by idType minus KORAX_U2F_ID_CHIP, so the order must follow the type values. Errors have
// no noun here because their text is built separately.
constexpr std::string_view kPlainNouns[] = {"device", "speed", "memory", "algorithm"};

// Returns the first match as a pointer into the table, or null; callers copy the text out.
const std::string_view* find(std::span<const Named> table, std::int32_t code) {
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [code](const Named& named) { return named.code == code; });
  return entry == table.end() ? nullptr : &entry->text;
}

// The texts for numbers not in the tables, formatted by the platform's wsprintfA (the nouns and
// product names hold no %).
std::string formatted(const std::string& format, std::int32_t number) {
  char text[platform::kFormattedBytes];
  platform::active().formatNumber(text, format.c_str(), number);
  return text;
}

// The format takes exactly one number. Noun "device", number 99 and suffix " for X" give "This
// device (99) for X is not defined".
std::string notDefined(std::string_view noun, std::int32_t number, std::string_view suffix = {}) {
  std::string format = "This ";
  format.append(noun).append(" (%ld)").append(suffix).append(" is not defined");
  return formatted(format, number);
}

// Errors are shown in hexadecimal: 26 appears as 0x1A and -1 as 0xFFFFFFFF.
std::string undefinedError(std::int32_t code) {
  return formatted("This error (0x%lX) is not defined", code);
}

CatalogueEntry lookUpPerProduct(std::uint32_t idType, std::uint32_t product, std::int32_t code) {
  // Checked before the product selects a table or a name below. The number is printed as signed,
  // so 4294967295 reads as -1.
  if (product >= std::size(kProductNames))
    return {notDefined("product", static_cast<std::int32_t>(product)), false};
  const bool functions = idType == KORAX_U2F_ID_FUNCTION;
  if (const auto* text = find(functions ? functionTable(product) : deviceTable(product), code))
    return {std::string(*text), true};
  const std::string suffix = " for " + std::string(kProductNames[product]);
  return {notDefined(functions ? "function" : "device", code, suffix), false};
}

}  // namespace

CatalogueEntry lookUpCatalogue(std::uint32_t idType, std::uint32_t product, std::int32_t code) {
  // For this type the code itself is the product number, and the product argument is ignored.
  if (idType == KORAX_U2F_ID_PRODUCT) {
    if (code >= 0 && static_cast<std::uint32_t>(code) < std::size(kProductNames))
      return {std::string(kProductNames[code]), true};
    return {notDefined("product", code), false};
  }
  if (idType == KORAX_U2F_ID_FUNCTION || idType == KORAX_U2F_ID_DEVICE)
    return lookUpPerProduct(idType, product, code);
  // The product, function and device types have returned by now, so only types with a plain table
  // may pass.
  if (idType > kLastPlainType)
    return {notDefined("type of ID", static_cast<std::int32_t>(idType)), false};
  if (const auto* text = find(plainTable(idType), code)) return {std::string(*text), true};
  if (idType == KORAX_U2F_ID_ERROR) return {undefinedError(code), false};
  return {notDefined(kPlainNouns[idType - KORAX_U2F_ID_CHIP], code), false};
}

}  // namespace korax::u2f

extern "C" KORAX_API ErrorCode GetInfoU2F(uint32_t idType, uint32_t product, int32_t code,
                                          uint32_t capacity, char* text) {
  return korax::containerCall([&] {
    const korax::u2f::CatalogueEntry entry = korax::u2f::lookUpCatalogue(idType, product, code);
    // At most 128 bytes are handed over: a capacity of 300 is cut to 128, one of 20 stays 20.
    const std::uint64_t copied = std::min<std::uint64_t>(capacity, korax::u2f::kTextBytes);
    // The copy comes before the found test, so an unknown code still gives the caller its "not
    // defined" text along with the parameter error. A failed copy takes precedence over both
    // results.
    if (!korax::copyZeroFilled(text, entry.text, copied)) return KORAX_U2F_MEMORY_ERROR;
    return entry.found ? KORAX_U2F_SUCCESS : KORAX_U2F_PARAMETER_ERROR;
  });
}
