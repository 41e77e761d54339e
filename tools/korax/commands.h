// The subcommands of the korax command line. Each lives in its own file and is listed in main.cpp.
#pragma once

#include <span>
#include <string_view>

namespace korax::cli {

struct Command {
  std::string_view name;
  std::string_view usage;    // arguments, for the help text
  std::string_view summary;  // one line
  // Runs with the arguments after the command name; returns the process exit code.
  int (*run)(std::span<const char* const> arguments);
};

int runStatus(std::span<const char* const> arguments);
int runInfo(std::span<const char* const> arguments);
int runError(std::span<const char* const> arguments);
int runCatalogue(std::span<const char* const> arguments);
int runU2F(std::span<const char* const> arguments);
int runU2FList(std::span<const char* const> arguments);
int runU2FExtract(std::span<const char* const> arguments);
int runU2FPack(std::span<const char* const> arguments);
int runHex(std::span<const char* const> arguments);

// Parses a whole decimal or 0x-hexadecimal number (optionally negative); false on anything else.
bool parseNumber(std::string_view text, long long& value);
// Prints "korax: <message>" on stderr and returns the failure exit code.
int fail(std::string_view message);

}  // namespace korax::cli
