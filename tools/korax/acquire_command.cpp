#include <CLI/CLI.hpp>

#include "tools/korax/commands.h"

namespace korax::cli {
void addAcquireCommand(CLI::App&, int&) {}
}  // namespace korax::cli
