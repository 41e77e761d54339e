// korax error CODE...: the description and the catalogue text of each ErrorCode.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/number_option.h"
#include "tools/korax/u2f_texts.h"

namespace korax::cli {

void addErrorCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command =
      korax.add_subcommand("error", "description and catalogue text of each diagnostic error code");
  auto codes = std::make_shared<std::vector<std::int32_t>>();
  command->add_option("CODE", *codes, "diagnostic error codes (32-bit words)")
      ->required()
      ->transform(word32());
  // A code not in the catalogue is a failure, as in korax catalogue error: every line is printed
  // first.
  command->callback([codes, &exitCode] {
    exitCode = 0;
    for (const std::int32_t code : *codes) {
      char description[256];
      char text[128];
      GetErrorType(static_cast<ErrorCode>(code), sizeof description, description);
      const ErrorCode found = GetInfoU2F(KORAX_U2F_ID_ERROR, 0, code, sizeof text, text);
      std::printf("0x%08X\t%s\t%.*s\n", static_cast<unsigned>(code), description,
                  static_cast<int>(sizeof text), text);
      if (found != KORAX_U2F_SUCCESS) exitCode = failWith("not in the catalogue", found);
    }
  });
}

}  // namespace korax::cli
