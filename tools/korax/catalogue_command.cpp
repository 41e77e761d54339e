// korax catalogue TYPE [PRODUCT] CODE...: the catalogue text of key values or ErrorCodes.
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

// One code's text: alone as the plain text (the form scripts read), among several as "CODE\tTEXT"
// like korax status and korax error, ErrorCodes in their 0x form. False when it is not in the
// catalogue.
bool printText(std::uint32_t idType, std::int32_t product, std::int32_t code, bool withCode) {
  char text[128];
  const ErrorCode result =
      GetInfoU2F(idType, static_cast<std::uint32_t>(product), code, sizeof text, text);
  if (withCode && idType == KORAX_U2F_ID_ERROR)
    std::printf("0x%08X\t", static_cast<unsigned>(code));
  else if (withCode)
    std::printf("%d\t", static_cast<int>(code));
  std::printf("%.*s\n", static_cast<int>(sizeof text), text);
  if (result != KORAX_U2F_SUCCESS) failWith("not in the catalogue", result);
  return result == KORAX_U2F_SUCCESS;
}

// TYPE [PRODUCT] CODE...: how many arguments follow TYPE depends on it, which CLI11 cannot say.
int runCatalogue(const std::vector<std::string>& arguments, const CLI::App& command) {
  std::uint32_t idType = 0;
  if (arguments.empty()) return usageError("no TYPE given", command);
  if (!parseType(arguments[0], idType))
    return usageError("unknown TYPE '" + arguments[0] +
                          "' (product, function, device, chip, speed, memory, algorithm, error "
                          "or a number)",
                      command);
  const bool perProduct = idType == KORAX_U2F_ID_FUNCTION || idType == KORAX_U2F_ID_DEVICE;
  const std::size_t first = perProduct ? 2 : 1;  // the first CODE
  if (arguments.size() <= first)
    return usageError(perProduct ? "function and device need PRODUCT and CODE" : "no CODE given",
                      command);
  std::int32_t product = 0;
  if (perProduct && !parseWord(arguments[1], product))
    return usageError("PRODUCT is a number, not '" + arguments[1] + "'", command);
  std::vector<std::int32_t> codes(arguments.size() - first);
  for (std::size_t i = first; i < arguments.size(); ++i)
    if (!parseWord(arguments[i], codes[i - first]))
      return usageError("CODE is a number, not '" + arguments[i] + "'", command);
  bool all = true;
  for (const std::int32_t code : codes)
    all = printText(idType, product, code, codes.size() > 1) && all;
  return all ? 0 : 1;
}

}  // namespace

void addCatalogueCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command = korax.add_subcommand(
      "catalogue",
      "catalogue text of a container key value (TYPE: product, function, device, chip, speed, "
      "memory, algorithm, error or a number; PRODUCT only for function and device)");
  auto arguments = std::make_shared<std::vector<std::string>>();
  command->add_option("TYPE [PRODUCT] CODE", *arguments,
                      "the key type, its product, the values (several: one line each, with its "
                      "code)");
  command->callback(
      [arguments, command, &exitCode] { exitCode = runCatalogue(*arguments, *command); });
}

}  // namespace korax::cli
