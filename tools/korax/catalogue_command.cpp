// korax catalogue TYPE [PRODUCT] CODE: the catalogue text of a key value or an ErrorCode.
#include <cstdio>
#include <cstring>
#include <string>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/u2f_texts.h"

namespace korax::cli {
namespace {

constexpr const char* kTypeNames[] = {"product", "function", "device",    "chip",
                                      "speed",   "memory",   "algorithm", "error"};

bool parseType(std::string_view text, std::uint32_t& idType) {
  for (std::uint32_t i = 0; i < std::size(kTypeNames); ++i) {
    if (text == kTypeNames[i]) {
      idType = i;
      return true;
    }
  }
  std::int32_t word = 0;
  if (!parseWord(text, word)) return false;
  idType = static_cast<std::uint32_t>(word);
  return true;
}

}  // namespace

int runCatalogue(std::span<const char* const> arguments) {
  std::uint32_t idType = 0;
  if (arguments.empty()) return usageError("no TYPE given", "catalogue", usage::kCatalogue);
  if (!parseType(arguments[0], idType))
    return usageError(std::string("unknown TYPE '") + arguments[0] +
                          "' (product, function, device, chip, speed, memory, algorithm, error "
                          "or a number)",
                      "catalogue", usage::kCatalogue);
  const bool perProduct = idType == KORAX_U2F_ID_FUNCTION || idType == KORAX_U2F_ID_DEVICE;
  const std::size_t wanted = perProduct ? 3 : 2;
  if (arguments.size() != wanted) {
    const char* problem = arguments.size() > wanted ? "too many arguments"
                          : perProduct              ? "function and device need PRODUCT and CODE"
                                                    : "no CODE given";
    return usageError(problem, "catalogue", usage::kCatalogue);
  }
  std::int32_t product = 0;
  std::int32_t code = 0;
  if (perProduct && !parseWord(arguments[1], product))
    return usageError(std::string("PRODUCT is a number, not '") + arguments[1] + "'", "catalogue",
                      usage::kCatalogue);
  if (!parseWord(arguments.back(), code))
    return usageError(std::string("CODE is a number, not '") + arguments.back() + "'", "catalogue",
                      usage::kCatalogue);
  char text[128];
  const ErrorCode result =
      GetInfoU2F(idType, static_cast<std::uint32_t>(product), code, sizeof text, text);
  std::printf("%.*s\n", static_cast<int>(sizeof text), text);
  return result == KORAX_U2F_SUCCESS ? 0 : failWith("not in the catalogue", result);
}

}  // namespace korax::cli
