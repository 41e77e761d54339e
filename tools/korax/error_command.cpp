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
  command->callback([codes, &exitCode] {
    for (const std::int32_t code : *codes) {
      char description[256];
      GetErrorType(static_cast<ErrorCode>(code), sizeof description, description);
      std::printf("0x%08X\t%s\t%s\n", static_cast<unsigned>(code), description,
                  errorCodeText(static_cast<ErrorCode>(code)).c_str());
    }
    exitCode = 0;
  });
}

}  // namespace korax::cli
