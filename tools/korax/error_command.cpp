// korax error CODE...: the description and the catalogue text of each ErrorCode.
#include <cstdio>
#include <string>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/u2f_texts.h"

namespace korax::cli {

int runError(std::span<const char* const> arguments) {
  if (arguments.empty()) return usageError("no CODE given", "error", usage::kError);
  for (const char* argument : arguments) {
    std::int32_t code = 0;
    if (!parseWord(argument, code))
      return usageError(std::string("not an error code: ") + argument, "error", usage::kError);
    char description[256];
    GetErrorType(static_cast<ErrorCode>(code), sizeof description, description);
    std::printf("0x%08X\t%s\t%s\n", static_cast<unsigned>(code), description,
                errorCodeText(static_cast<ErrorCode>(code)).c_str());
  }
  return 0;
}

}  // namespace korax::cli
