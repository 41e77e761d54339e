// korax status [CODE...]: the message of each status code.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/number_option.h"

namespace korax::cli {
namespace {

// The last code of the full listing, itself included: 0 to 38 make 39 lines.
constexpr int kHighestCode = 38;

void printStatus(int32_t code) {
  char text[128];
  // No device record is passed, so the texts can be listed without opening a device. A nonzero
  // result only adds the remark; the text is printed either way.
  const int32_t result = KORAX_GetStatusText(nullptr, code, text, sizeof text);
  std::printf("%" PRId32 "\t%s%s\n", code, text, result != 0 ? "  (no message of its own)" : "");
}

}  // namespace

void addStatusCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command = korax.add_subcommand(
      "status", "status texts of the device functions (all when no code is given)");
  auto codes = std::make_shared<std::vector<int32_t>>();
  command->add_option("CODE", *codes, "status codes")->transform(number<int32_t>());
  command->callback([codes, &exitCode] {
    if (codes->empty())
      for (int32_t code = 0; code <= kHighestCode; ++code) printStatus(code);
    // Does nothing after the full listing, as codes is empty then. Given codes keep their order
    // and repeats.
    for (const int32_t code : *codes) printStatus(code);
    exitCode = 0;
  });
}

}  // namespace korax::cli
