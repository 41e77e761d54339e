// korax u2f pack OUT [--stamp N] [--product N] [--compress] --chunk DATA [KEY=VALUE...]...: builds
// a container from data files and key fields (KEY: function, version, device, chip, speed, memory,
// algorithm; 0 when not given).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/korax/commands.h"
#include "tools/korax/u2f_texts.h"
#include "u2f/u2f_writer.h"

namespace korax::cli {
namespace {

struct PackOptions {
  const char* output = nullptr;
  std::int32_t stamp = 0;
  std::int32_t product = 0;
  bool compress = false;
  std::vector<u2f::ChunkContent> chunks;
};

bool readFile(const char* path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// KEY=VALUE for the chunk opened last.
bool parseKey(std::string_view argument, PackOptions& options) {
  const std::size_t equals = argument.find('=');
  if (options.chunks.empty() || equals == std::string_view::npos) return false;
  // The size comes from the data file, never from a key.
  const std::string_view key = argument.substr(0, equals);
  std::int32_t* field = key == "size" ? nullptr : keyField(options.chunks.back().key, key);
  return field != nullptr && parseWord(argument.substr(equals + 1), *field);
}

// Parses the arguments; the message of the first problem, or empty.
std::string parseOptions(std::span<const char* const> arguments, PackOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const bool withValue =
        argument == "--stamp" || argument == "--product" || argument == "--chunk";
    if (withValue && i + 1 == arguments.size()) return std::string(argument) + " needs a value";
    if (argument == "--stamp" || argument == "--product") {
      if (!parseWord(arguments[++i], argument == "--stamp" ? options.stamp : options.product))
        return std::string("not a number: ") + arguments[i];
    } else if (argument == "--compress") {
      options.compress = true;
    } else if (argument == "--chunk") {
      options.chunks.emplace_back();
      if (!readFile(arguments[++i], options.chunks.back().data))
        return std::string("cannot read ") + arguments[i];
    } else if (options.output == nullptr && argument.substr(0, 2) != "--") {
      options.output = arguments[i];
    } else if (!parseKey(argument, options)) {
      return std::string("unexpected argument: ") + arguments[i];
    }
  }
  return options.output == nullptr ? "no output file given" : "";
}

}  // namespace

int runU2FPack(std::span<const char* const> arguments) {
  PackOptions options;
  if (const std::string problem = parseOptions(arguments, options); !problem.empty())
    return fail(problem +
                " (usage: korax u2f pack OUT [--stamp N] [--product N] [--compress] "
                "--chunk DATA [KEY=VALUE...]...)");
  std::vector<std::uint8_t> bytes =
      u2f::buildContainer(options.stamp, options.product, options.chunks);
  if (options.compress) bytes = u2f::compressSzdd(bytes);
  if (!u2f::writeBytes(options.output, bytes))
    return fail(std::string("cannot write ") + options.output);
  std::printf("%s\t%zu chunks\t%zu bytes\n", options.output, options.chunks.size(), bytes.size());
  return 0;
}

}  // namespace korax::cli
