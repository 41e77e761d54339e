// korax status [CODE...]: the message of each status code.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/strict_number.h"
#include "korax.h"
#include "tools/korax/commands.h"

namespace korax::cli {
namespace {

constexpr int kHighestCode = 38;

void printStatus(int32_t code) {
  char text[128];
  const int32_t result = KORAX_GetStatusText(nullptr, code, text, sizeof text);
  std::printf("%" PRId32 "\t%s%s\n", code, text, result != 0 ? "  (no message of its own)" : "");
}

}  // namespace

int runStatus(std::span<const char* const> arguments) {
  if (arguments.empty()) {
    for (int code = 0; code <= kHighestCode; ++code) printStatus(code);
    return 0;
  }
  for (const char* argument : arguments) {
    const auto code = readNumber<int32_t>(argument);
    if (!code)
      return usageError(std::string("not a status code: ") + argument, "status", usage::kStatus);
    printStatus(*code);
  }
  return 0;
}

}  // namespace korax::cli
