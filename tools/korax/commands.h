// The subcommands of the korax command line. Each lives in its own file and is listed in main.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korax::cli {

// The arguments of each command as the help text and the usage messages show them.
namespace usage {
inline constexpr std::string_view kStatus = "[CODE...]";
inline constexpr std::string_view kInfo = "[SELECTOR]";
inline constexpr std::string_view kInit = "[SELECTOR] [--type N]";
inline constexpr std::string_view kDoctor = "[SELECTOR]";
inline constexpr std::string_view kError = "CODE...";
inline constexpr std::string_view kCatalogue = "TYPE [PRODUCT] CODE";
inline constexpr std::string_view kU2FList = "list FILE";
inline constexpr std::string_view kU2FExtract =
    "extract FILE [--product N] [--KEY N]... --output OUT";
inline constexpr std::string_view kU2FPack =
    "pack OUT [--stamp N] [--product N] [--compress] [--chunk DATA [KEY=N]...]...";
inline constexpr std::string_view kU2F[] = {kU2FList, kU2FExtract, kU2FPack};
inline constexpr std::string_view kHexCheck = "check FILE";
inline constexpr std::string_view kFirmwareLoad = "load FILE [SELECTOR]";
}  // namespace usage

struct Command {
  std::string_view name;
  std::span<const std::string_view> forms;  // the argument forms it accepts, one per line
  std::string_view summary;
  // Runs with the arguments after the command name; returns the process exit code.
  int (*run)(std::span<const char* const> arguments);
};

int runStatus(std::span<const char* const> arguments);
int runInfo(std::span<const char* const> arguments);
int runInit(std::span<const char* const> arguments);
int runDoctor(std::span<const char* const> arguments);
int runError(std::span<const char* const> arguments);
int runCatalogue(std::span<const char* const> arguments);
int runU2F(std::span<const char* const> arguments);
int runU2FList(std::span<const char* const> arguments);
int runU2FExtract(std::span<const char* const> arguments);
int runU2FPack(std::span<const char* const> arguments);
int runHex(std::span<const char* const> arguments);
int runFirmware(std::span<const char* const> arguments);

// The library's text for a device function's status.
std::string statusText(int32_t status);

// Prints "korax: <message>" on stderr and returns the failure exit code, 1.
int fail(std::string_view message);
// Prints "korax: <problem>" and the usage line of each form of `command` on stderr, and returns
// the exit code of wrong arguments, 2.
int usageError(std::string_view problem, std::string_view command,
               std::span<const std::string_view> forms);
inline int usageError(std::string_view problem, std::string_view command,
                      const std::string_view& form) {
  return usageError(problem, command, std::span<const std::string_view>(&form, 1));
}

}  // namespace korax::cli
