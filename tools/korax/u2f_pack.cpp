// korax u2f pack OUT [--stamp N] [--product N] [--compress] [--chunk DATA [KEY=N]...]...: builds a
// container from data files and key fields (KEY: function, version, device, chip, speed, memory,
// algorithm; 0 when not given).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/korax/commands.h"
#include "tools/korax/input_file.h"
#include "tools/korax/output_file.h"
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
  std::vector<const char*> dataFiles;  // one per chunk
};

// KEY=N for the chunk opened last; the problem, or empty.
std::string parseKey(std::string_view argument, PackOptions& options) {
  const std::size_t equals = argument.find('=');
  const std::string_view key = argument.substr(0, equals);
  // The size comes from the data file, never from a key.
  std::int32_t* field = key == "size" ? nullptr : keyField(options.chunks.back().key, key);
  if (field == nullptr)
    return "unknown key '" + std::string(key) +
           "' (function, version, device, chip, speed, memory or algorithm)";
  if (!parseWord(argument.substr(equals + 1), *field))
    return "not a number: " + std::string(argument);
  return "";
}

// Parses the arguments; the first problem, or empty.
std::string parseOptions(std::span<const char* const> arguments, PackOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string argument = arguments[i];
    const bool withValue =
        argument == "--stamp" || argument == "--product" || argument == "--chunk";
    if (withValue && i + 1 == arguments.size()) return argument + " needs a value";
    if (argument == "--stamp" || argument == "--product") {
      if (!parseWord(arguments[++i], argument == "--stamp" ? options.stamp : options.product))
        return argument + " needs a number, not '" + arguments[i] + "'";
    } else if (argument == "--compress") {
      options.compress = true;
    } else if (argument == "--chunk") {
      options.chunks.emplace_back();
      options.dataFiles.push_back(arguments[++i]);
    } else if (argument.size() > 1 && argument[0] == '-') {
      return "unknown option " + argument;
    } else if (options.output == nullptr) {
      options.output = arguments[i];
    } else if (argument.find('=') == std::string::npos) {
      return "more than one OUT given: " + argument;
    } else if (options.chunks.empty()) {
      return "KEY=N must follow a --chunk DATA: " + argument;
    } else if (std::string problem = parseKey(argument, options); !problem.empty()) {
      return problem;
    }
  }
  return options.output == nullptr ? "no OUT given" : "";
}

}  // namespace

int runU2FPack(std::span<const char* const> arguments) {
  PackOptions options;
  if (const std::string problem = parseOptions(arguments, options); !problem.empty())
    return usageError(problem, "u2f", usage::kU2FPack);
  for (std::size_t i = 0; i < options.chunks.size(); ++i) {
    const char* path = options.dataFiles[i];
    if (const std::string problem = readFile(path, options.chunks[i].data); !problem.empty())
      return fail(std::string("cannot read chunk data ") + path + ": " + problem);
  }
  std::vector<std::uint8_t> bytes =
      u2f::buildContainer(options.stamp, options.product, options.chunks);
  if (options.compress) bytes = u2f::compressSzdd(bytes);
  OutputFile output(options.output);
  output.write(bytes);
  output.commit();
  std::printf("%s\t%zu chunks\t%zu bytes\n", options.output, options.chunks.size(), bytes.size());
  return 0;
}

}  // namespace korax::cli
