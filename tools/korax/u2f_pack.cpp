// korax u2f pack OUT [--stamp N] [--product N] [--compress] [--chunk DATA [KEY=N]...]...: builds a
// container from data files and key fields (KEY: function, version, device, chip, speed, memory,
// algorithm; 0 when not given).
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/korax/commands.h"
#include "tools/korax/input_file.h"
#include "tools/korax/number_option.h"
#include "tools/korax/output_file.h"
#include "tools/korax/u2f_texts.h"
#include "u2f/u2f_writer.h"

namespace korax::cli {
namespace {

// What the command line fills in before runU2FPack runs. chunks and dataFiles run in parallel:
// entry i of one belongs to entry i of the other, and addChunk extends both together.
struct PackOptions {
  std::string output;
  bool force = false;
  std::int32_t stamp = 0;
  std::int32_t product = 0;
  bool compress = false;
  std::vector<u2f::ChunkContent> chunks;
  std::vector<std::string> dataFiles;  // one per chunk
};

// KEY=N for the chunk opened last; the problem, or empty.
std::string parseKey(std::string_view argument, PackOptions& options) {
  // The split is at the first '=': "speed=5" gives the key "speed" and the number text "5", while
  // "speed=5=6" leaves "5=6" to be parsed as the number.
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return "not KEY=N: " + std::string(argument);
  const std::string_view key = argument.substr(0, equals);
  // The size comes from the data file, never from a key.
  std::int32_t* field = key == "size" ? nullptr : keyField(options.chunks.back().key, key);
  if (field == nullptr)
    return "unknown key '" + std::string(key) +
           "' (function, version, device, chip, speed, memory or algorithm)";
  // The number goes straight into the chunk's key, so a key given twice for one chunk keeps the
  // later value.
  if (!parseWord(argument.substr(equals + 1), *field))
    return "not a number: " + std::string(argument);
  return "";
}

// One --chunk DATA [KEY=N]...: a new chunk with its data file and key fields.
void addChunk(const std::vector<std::string>& values, PackOptions& options) {
  // The chunk must be opened before its keys are parsed, since parseKey writes to the last one.
  // values.front() relies on the option demanding at least one value.
  options.chunks.emplace_back();
  options.dataFiles.push_back(values.front());
  for (std::size_t i = 1; i < values.size(); ++i)
    if (const std::string problem = parseKey(values[i], options); !problem.empty())
      throw CLI::ValidationError("--chunk", problem);
}

// Checks, reads, builds and only then writes. A data file that is also OUT is refused before the
// output is opened, and a data file that can't be read returns before anything is written or
// committed.
int runU2FPack(PackOptions& options, const CLI::App& command) {
  for (const std::string& data : options.dataFiles)
    if (sameFile(data, options.output))
      return usageError(
          "OUT " + options.output + " is the chunk data " + data + ": nothing written", command);
  OutputFile output(options.output, options.force ? Existing::kReplace : Existing::kKeep);
  for (std::size_t i = 0; i < options.chunks.size(); ++i) {
    const char* path = options.dataFiles[i].c_str();
    // The bytes land directly in the chunk that already holds the keys, and the limit bounds how
    // much one file may bring in.
    if (const std::string problem = readFile(path, options.chunks[i].data, kChunkDataLimit);
        !problem.empty())
      return fail(std::string("cannot read chunk data ") + path + ": " + problem);
  }
  std::vector<std::uint8_t> bytes =
      u2f::buildContainer(options.stamp, options.product, options.chunks);
  // Compression covers the finished container as a whole, not single chunks, so the byte count
  // printed below is then the compressed size.
  if (options.compress) bytes = u2f::compressSzdd(bytes);
  output.write(bytes);
  output.commit();
  std::printf("%s\t%zu chunks\t%zu bytes\n", options.output.c_str(), options.chunks.size(),
              bytes.size());
  return 0;
}

}  // namespace

void addU2FPackCommand(CLI::App& u2f, int& exitCode) {
  CLI::App* pack = u2f.add_subcommand(
      "pack",
      "build a container from data files and key fields (KEY: function, version, device, "
      "chip, speed, memory, algorithm; 0 when not given)");
  auto options = std::make_shared<PackOptions>();
  pack->add_option("OUT", options->output, "the container file to write")->required();
  pack->add_option("--stamp", options->stamp, "the file stamp")->transform(word32());
  pack->add_option("--product", options->product, "the product")->transform(word32());
  addForceFlag(*pack, options->force);
  pack->add_flag("--compress", options->compress, "store the container compressed (SZDD)");
  // trigger_on_parse makes the callback run once for each --chunk. "--chunk a.bin speed=5 --chunk
  // b.bin" thus opens two chunks; without it the values would arrive together in one call, and
  // b.bin would be rejected as not being KEY=N. A ValidationError thrown by addChunk ends the
  // parse, so runU2FPack isn't reached.
  pack->add_option_function<std::vector<std::string>>(
          "--chunk",
          [options](const std::vector<std::string>& values) { addChunk(values, *options); },
          "a chunk: its data file and key fields")
      ->expected(1, -1)
      ->trigger_on_parse()
      ->type_name("DATA [KEY=N]...");
  pack->callback([options, pack, &exitCode] { exitCode = runU2FPack(*options, *pack); });
}

}  // namespace korax::cli
