// korax status [CODE...]: the message of each status code.
#include <cstdint>
#include <cstdio>
#include <string>

#include "korax.h"
#include "tools/korax/commands.h"

namespace korax::cli {
namespace {

constexpr int kHighestCode = 38;

void printStatus(long long code) {
  char text[128];
  const int32_t result =
      KORAX_GetStatusText(nullptr, static_cast<int32_t>(code), text, sizeof text);
  std::printf("%lld\t%s%s\n", code, text, result != 0 ? "  (no message of its own)" : "");
}

}  // namespace

int runStatus(std::span<const char* const> arguments) {
  if (arguments.empty()) {
    for (int code = 0; code <= kHighestCode; ++code) printStatus(code);
    return 0;
  }
  for (const char* argument : arguments) {
    long long code = 0;
    if (!parseNumber(argument, code) || code < INT32_MIN || code > INT32_MAX)
      return usageError(std::string("not a status code: ") + argument, "status", usage::kStatus);
    printStatus(code);
  }
  return 0;
}

}  // namespace korax::cli
