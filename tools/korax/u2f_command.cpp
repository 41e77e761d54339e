// korax u2f list|extract|pack: inspect, extract from and build firmware container files.
#include <string>

#include "tools/korax/commands.h"

namespace korax::cli {

int runU2F(std::span<const char* const> arguments) {
  const std::string_view action = arguments.empty() ? "" : arguments[0];
  const auto rest = arguments.empty() ? arguments : arguments.subspan(1);
  if (action == "list") return runU2FList(rest);
  if (action == "extract") return runU2FExtract(rest);
  if (action == "pack") return runU2FPack(rest);
  return usageError(action.empty() ? "u2f needs list, extract or pack"
                                   : "unknown u2f action '" + std::string(action) + "'",
                    "u2f", usage::kU2F);
}

}  // namespace korax::cli
