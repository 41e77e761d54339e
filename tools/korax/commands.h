// The subcommands of the korax command line. Each lives in its own file, adds itself to the CLI11
// application with its options and its --help, and is listed in main.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace korax::cli {

// Adds a command to `korax`. When the command line chooses it, the command runs after parsing and
// leaves the process exit code in `exitCode`.
using AddCommand = void (*)(CLI::App& korax, int& exitCode);

void addStatusCommand(CLI::App& korax, int& exitCode);
void addInfoCommand(CLI::App& korax, int& exitCode);
void addListCommand(CLI::App& korax, int& exitCode);
void addInitCommand(CLI::App& korax, int& exitCode);
void addDoctorCommand(CLI::App& korax, int& exitCode);
void addErrorCommand(CLI::App& korax, int& exitCode);
void addCatalogueCommand(CLI::App& korax, int& exitCode);
void addU2FCommand(CLI::App& korax, int& exitCode);
void addHexCommand(CLI::App& korax, int& exitCode);
void addFirmwareCommand(CLI::App& korax, int& exitCode);
void addAcquireCommand(CLI::App& korax, int& exitCode);
void addPciRomCommand(CLI::App& korax, int& exitCode);
void addSerialCommand(CLI::App& korax, int& exitCode);
void addVersionCommand(CLI::App& korax, int& exitCode);
void addRomCommand(CLI::App& korax, int& exitCode);

// The u2f actions, each in its own file.
void addU2FListCommand(CLI::App& u2f, int& exitCode);
void addU2FExtractCommand(CLI::App& u2f, int& exitCode);
void addU2FPackCommand(CLI::App& u2f, int& exitCode);

// The library's text for a device function's status.
std::string statusText(int32_t status);

// Prints "korax: <message>" on stderr and returns the failure exit code, 1.
int fail(std::string_view message);
// Prints "korax: <problem>" and the usage line of `command` on stderr, and returns the exit code
// of wrong arguments, 2. For the checks that CLI11 cannot make (arguments that depend on each
// other); CLI11's own parse errors take the same form.
int usageError(std::string_view problem, const CLI::App& command);

// Adds --force to a command that writes files: a file already there is replaced only with it.
void addForceFlag(CLI::App& command, bool& force);

}  // namespace korax::cli
