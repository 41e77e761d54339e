// korax: the command line of the KORAX library.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>

#include "korax.h"
#include "tools/korax/commands.h"

namespace korax::cli {
namespace {

constexpr std::span<const std::string_view> one(const std::string_view& form) {
  return {&form, 1};
}

constexpr Command kCommands[] = {
    {"status", one(usage::kStatus),
     "status texts of the device functions (all when no code is given)", runStatus},
    {"info", one(usage::kInfo),
     "open a device (0 the first PCI card, 0x10000 the first Dravik) and report what it answers",
     runInfo},
    {"init", one(usage::kInit),
     "open a device and initialize it (KORAX_Initialize; --type 1 phase shift, 2 dynamic clamp, "
     "else the standard isolated logic): firmware, block size, FIFO size, each logic signature "
     "and the time it took",
     runInit},
    {"doctor", one(usage::kDoctor),
     "report why a program can or cannot reach a device: platform, driver plug-in, driver names, "
     "and what each device found answers (without SELECTOR: the first PCI card and Dravik)",
     runDoctor},
    {"error", one(usage::kError), "description and catalogue text of each diagnostic error code",
     runError},
    {"catalogue", one(usage::kCatalogue),
     "catalogue text of a container key value (TYPE: product, function, device, chip, speed, "
     "memory, algorithm, error or a number; PRODUCT only for function and device)",
     runCatalogue},
    {"u2f", usage::kU2F,
     "inspect a firmware container, extract a chunk's data, or build a container (KEY: "
     "function, version, device, chip, speed, memory, algorithm, and size for extract)",
     runU2F},
    {"hex", one(usage::kHexCheck),
     "read a USB firmware text (Intel HEX) as KORAX_LoadUSB does: records, segments, every fault "
     "with its line, checksums that do not match; no device needed",
     runHex},
    {"firmware", one(usage::kFirmwareLoad),
     "load a USB firmware text (Intel HEX) into a Dravik (default 0x10000, the first) and report "
     "the firmware version and block count it answers with afterwards",
     runFirmware},
};

void printForms(std::FILE* out, std::string_view prefix, std::string_view command,
                std::span<const std::string_view> forms) {
  for (const std::string_view form : forms)
    std::fprintf(out, "%.*skorax %.*s %.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                 static_cast<int>(command.size()), command.data(), static_cast<int>(form.size()),
                 form.data());
}

int usage(std::FILE* out) {
  std::fprintf(out, "usage: korax COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const Command& command : kCommands) {
    printForms(out, "  ", command.name, command.forms);
    std::fprintf(out, "      %.*s\n", static_cast<int>(command.summary.size()),
                 command.summary.data());
  }
  std::fprintf(out,
               "\nNumbers (N, CODE, SELECTOR) are decimal or 0x-hexadecimal.\n"
               "Exit status: 0 success, 1 failure, 2 wrong arguments.\n");
  return out == stdout ? 0 : 2;
}

int runCommand(int argc, char** argv) {
  if (argc < 2) return usage(stderr);
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") return usage(stdout);
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    try {
      return command.run(
          std::span<const char* const>(argv + 2, static_cast<std::size_t>(argc - 2)));
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    } catch (const std::exception& error) {
      return fail(error.what());
    }
  }
  fail("unknown command '" + std::string(name) + "' (korax help lists them)");
  return 2;
}

// What the command printed must have reached standard output: a full disk there is a failure like
// any other.
int checkStandardOutput(int code) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  fail(std::string("cannot write standard output: ") +
       (errno != 0 ? std::strerror(errno) : "write error"));
  return code == 0 ? 1 : code;
}

}  // namespace

std::string statusText(int32_t status) {
  char text[128];
  KORAX_GetStatusText(nullptr, status, text, sizeof text);
  return text;
}

int fail(std::string_view message) {
  std::fprintf(stderr, "korax: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

int usageError(std::string_view problem, std::string_view command,
               std::span<const std::string_view> forms) {
  fail(problem);
  printForms(stderr, "usage: ", command, forms);
  return 2;
}

}  // namespace korax::cli

int main(int argc, char** argv) {
  // A write beyond the file size limit fails with EFBIG and is reported, rather than killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  return korax::cli::checkStandardOutput(korax::cli::runCommand(argc, argv));
}
