// korax: the command line of the KORAX library.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/host_system.h"
#include "tools/korax/output_file.h"

namespace korax::cli {
namespace {

// runCommand calls these in turn before the parse; a new subcommand becomes reachable by being
// added here.
constexpr AddCommand kCommands[] = {
    addStatusCommand,  addListCommand,      addInfoCommand,   addInitCommand,    addDoctorCommand,
    addErrorCommand,   addCatalogueCommand, addU2FCommand,    addHexCommand,     addFirmwareCommand,
    addAcquireCommand, addPciRomCommand,    addSerialCommand, addVersionCommand, addRomCommand,
};

constexpr const char* kFooter =
    "Numbers are decimal or 0x-hexadecimal. Exit status: 0 success, 1 failure, 2 wrong "
    "arguments.\n";

// The command that a parse stopped in: the deepest subcommand chosen so far.
const CLI::App& chosenCommand(const CLI::App& korax) {
  // Without arguments, get_subcommands gives the subcommands that the parse has met, not all that
  // are defined. The loop follows the last one down and ends at the top-level app if none was
  // given.
  const CLI::App* command = &korax;
  for (;;) {
    const auto chosen = command->get_subcommands();
    if (chosen.empty()) return *command;
    command = chosen.back();
  }
}

// Walks up to the top-level app and joins the names on the way back: "korax info" for the info
// command.
std::string commandPath(const CLI::App& command) {
  const CLI::App* parent = command.get_parent();
  return parent == nullptr ? command.get_name() : commandPath(*parent) + " " + command.get_name();
}

// CLI11's usage line, with "[OPTIONS]" only when the command has options besides --help.
std::string usageLine(const CLI::App& command) {
  std::string line = CLI::Formatter().make_usage(&command, commandPath(command));
  const std::size_t options = line.find(" [OPTIONS]");
  const auto own = command.get_options([](const CLI::Option* option) {
    return option->nonpositional() && option->get_name() != "--help";
  });
  // 10 is the length of " [OPTIONS]" with its leading space.
  if (options != std::string::npos && own.empty()) line.erase(options, 10);
  if (line.starts_with("Usage:")) line[0] = 'u';
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Reports against the command where the parse stopped, so the usage line is that command's own.
// Returns 2 by way of usageError.
int parseError(const CLI::App& korax, const CLI::ParseError& error) {
  const CLI::App& command = chosenCommand(korax);
  std::string problem = error.what();
  // A word where a command was expected: CLI11 only says that a command is missing.
  const auto rest = command.remaining();
  // All three must hold: a word was left over, the command needs a subcommand, and none was
  // chosen. Otherwise the leftover word is no mistyped command and CLI11's own message stands.
  if (!rest.empty() && command.get_require_subcommand_min() > 0 &&
      command.get_subcommands().empty())
    problem =
        "unknown command '" + rest.front() + "' (" + commandPath(command) + " --help lists them)";
  return usageError(problem, command);
}

int runCommand(int argc, char** argv) {
  CLI::App korax("korax: the command line of the KORAX library", "korax");
  korax.footer(kFooter);
  korax.require_subcommand(1);
  int exitCode = 0;
  // The callbacks keep a reference to exitCode, so it is declared before they are added and
  // outlives the parse.
  for (const AddCommand add : kCommands) add(korax, exitCode);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // "korax help" as well as "korax --help".
  if (!arguments.empty() && arguments.front() == "help") arguments.front() = "--help";
  std::reverse(arguments.begin(), arguments.end());  // the order CLI11's parse takes
  try {
    // The chosen command runs inside this call, through its callback, so the handlers below catch
    // what the command throws as well as errors in the arguments.
    korax.parse(arguments);
  } catch (const CLI::CallForHelp&) {
    // CLI11's help and version requests derive from ParseError, and bad_alloc from std::exception,
    // so the narrower handlers must stand before the wider ones.
    const CLI::App& command = chosenCommand(korax);
    const CLI::App* parent = command.get_parent();
    std::fputs(command.help(parent != nullptr ? commandPath(*parent) : "").c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::puts(version.what());
    return 0;
  } catch (const CLI::ParseError& error) {
    return parseError(korax, error);
  } catch (const OutputExists& error) {
    // An output file that already exists counts as wrong arguments, exit code 2, unlike the
    // failures below, which give 1.
    return usageError(error.what(), chosenCommand(korax));
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  return exitCode;
}

// What the command printed must have reached standard output: a full disk there is a failure like
// any other.
int checkStandardOutput(int code) {
  // Cleared so that an errno from earlier work is not taken for the cause. If an earlier write set
  // the stream's error flag and the flush leaves errno at 0, the text is "write error".
  errno = 0;
  // Both tests are needed: a flush can succeed although an earlier write to the stream failed.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  fail(std::string("cannot write standard output: ") +
       (errno != 0 ? std::strerror(errno) : "write error"));
  // A command that had already failed keeps its own code, so a 2 is not turned into a 1.
  return code == 0 ? 1 : code;
}

}  // namespace

std::string statusText(int32_t status) {
  char text[128];
  KORAX_GetStatusText(nullptr, status, text, sizeof text);
  return text;
}

// Returns 1 so that a caller can write `return fail(...)`. The length is passed to printf because
// a string_view need not end in a null character.
int fail(std::string_view message) {
  std::fprintf(stderr, "korax: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

// Prints the problem, the usage line and a pointer to --help, all on stderr. The 1 from fail is
// dropped in favour of 2, the code for wrong arguments.
int usageError(std::string_view problem, const CLI::App& command) {
  fail(problem);
  std::fprintf(stderr, "%s\n(%s --help tells more)\n", usageLine(command).c_str(),
               commandPath(command).c_str());
  return 2;
}

void addForceFlag(CLI::App& command, bool& force) {
  command.add_flag("--force", force, "replace an output file that is already there");
}

}  // namespace korax::cli

int main(int argc, char** argv) {
  korax::cli::prepareProcess();
  // The output check runs after the command has finished, when all its text has been handed to
  // stdout.
  return korax::cli::checkStandardOutput(korax::cli::runCommand(argc, argv));
}
