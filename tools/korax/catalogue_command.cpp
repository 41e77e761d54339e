// korax catalogue TYPE [PRODUCT] CODE: the catalogue text of a key value or an ErrorCode.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/number_option.h"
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

// TYPE [PRODUCT] CODE: how many arguments follow TYPE depends on it, which CLI11 cannot say.
int runCatalogue(const std::vector<std::string>& arguments, const CLI::App& command) {
  std::uint32_t idType = 0;
  if (arguments.empty()) return usageError("no TYPE given", command);
  if (!parseType(arguments[0], idType))
    return usageError("unknown TYPE '" + arguments[0] +
                          "' (product, function, device, chip, speed, memory, algorithm, error "
                          "or a number)",
                      command);
  const bool perProduct = idType == KORAX_U2F_ID_FUNCTION || idType == KORAX_U2F_ID_DEVICE;
  const std::size_t wanted = perProduct ? 3 : 2;
  if (arguments.size() != wanted) {
    const char* problem = arguments.size() > wanted ? "too many arguments"
                          : perProduct              ? "function and device need PRODUCT and CODE"
                                                    : "no CODE given";
    return usageError(problem, command);
  }
  std::int32_t product = 0;
  std::int32_t code = 0;
  if (perProduct && !parseWord(arguments[1], product))
    return usageError("PRODUCT is a number, not '" + arguments[1] + "'", command);
  if (!parseWord(arguments.back(), code))
    return usageError("CODE is a number, not '" + arguments.back() + "'", command);
  char text[128];
  const ErrorCode result =
      GetInfoU2F(idType, static_cast<std::uint32_t>(product), code, sizeof text, text);
  std::printf("%.*s\n", static_cast<int>(sizeof text), text);
  return result == KORAX_U2F_SUCCESS ? 0 : failWith("not in the catalogue", result);
}

}  // namespace

void addCatalogueCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command = korax.add_subcommand(
      "catalogue",
      "catalogue text of a container key value (TYPE: product, function, device, chip, speed, "
      "memory, algorithm, error or a number; PRODUCT only for function and device)");
  auto arguments = std::make_shared<std::vector<std::string>>();
  command->add_option("TYPE [PRODUCT] CODE", *arguments, "the key type, its product, the value");
  command->callback(
      [arguments, command, &exitCode] { exitCode = runCatalogue(*arguments, *command); });
}

}  // namespace korax::cli
