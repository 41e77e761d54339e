// korax u2f list|extract|pack: inspect, extract from and build firmware container files.
#include <CLI/CLI.hpp>

#include "tools/korax/commands.h"

namespace korax::cli {

void addU2FCommand(CLI::App& korax, int& exitCode) {
  CLI::App* u2f = korax.add_subcommand(
      "u2f",
      "inspect a firmware container, extract a chunk's data, or build a container (KEY: "
      "function, version, device, chip, speed, memory, algorithm, and size for extract)");
  u2f->require_subcommand(1);
  addU2FListCommand(*u2f, exitCode);
  addU2FExtractCommand(*u2f, exitCode);
  addU2FPackCommand(*u2f, exitCode);
}

}  // namespace korax::cli
