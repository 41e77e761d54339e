#include "tools/korax/u2f_texts.h"

#include <algorithm>

#include "common/strict_number.h"
#include "tools/korax/commands.h"

namespace korax::cli {

std::string errorCodeText(ErrorCode code) {
  return catalogueText(KORAX_U2F_ID_ERROR, 0, static_cast<std::int32_t>(code));
}

std::string catalogueText(std::uint32_t idType, std::uint32_t product, std::int32_t code) {
  char text[128];
  GetInfoU2F(idType, product, code, sizeof text, text);
  return std::string(text, std::find(text, text + sizeof text, '\0'));
}

bool parseWord(std::string_view text, std::int32_t& word) {
  const auto value = readNumber<std::int64_t>(text, INT32_MIN, UINT32_MAX);
  if (!value) return false;
  word = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  return true;
}

int failWith(std::string_view what, ErrorCode code) {
  return fail(std::string(what) + ": " + errorCodeText(code));
}

}  // namespace korax::cli
