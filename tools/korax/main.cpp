// korax: the command line of the KORAX library.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>

#include "tools/korax/commands.h"

namespace korax::cli {
namespace {

constexpr Command kCommands[] = {
    {"status", "[CODE...]", "status texts of the device functions (all when no code is given)",
     runStatus},
    {"info", "[SELECTOR]",
     "open a device (0 the first PCI card, 0x10000 the first Dravik) and report what it answers",
     runInfo},
    {"error", "CODE...", "description and catalogue text of each diagnostic error code", runError},
    {"catalogue", "TYPE [PRODUCT] CODE",
     "catalogue text of a container key value (TYPE: product, function, device, chip, speed, "
     "memory, algorithm, error)",
     runCatalogue},
    {"u2f",
     "list FILE | extract FILE [--KEY N...] --output OUT | pack OUT [--stamp N] "
     "[--product N] [--compress] --chunk DATA [KEY=N...]...",
     "inspect a firmware container, extract a chunk's data, or build a container", runU2F},
    {"hex", "check FILE",
     "read a USB firmware text (Intel HEX) as KORAX_LoadUSB does: records, segments, every fault "
     "with its line, checksums that do not match; no device needed",
     runHex},
};

int usage(std::FILE* out) {
  std::fprintf(out, "usage: korax COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const Command& command : kCommands)
    std::fprintf(out, "  %.*s %.*s\n      %.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), static_cast<int>(command.usage.size()), command.usage.data(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  return out == stdout ? 0 : 2;
}

}  // namespace

bool parseNumber(std::string_view text, long long& value) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned long long magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

int fail(std::string_view message) {
  std::fprintf(stderr, "korax: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

}  // namespace korax::cli

int main(int argc, char** argv) {
  using namespace korax::cli;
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
