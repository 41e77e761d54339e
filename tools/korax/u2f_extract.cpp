// korax u2f extract FILE [--product N] [--function N] ... --output OUT: the data of the first chunk
// that the given key fields select, written to a file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/number_option.h"
#include "tools/korax/output_file.h"
#include "tools/korax/u2f_texts.h"
#include "u2f/container.h"

namespace korax::cli {
namespace {

constexpr const char* kKeys[] = {"function", "version", "device", "chip",
                                 "speed",    "memory",  "size",   "algorithm"};

struct ExtractOptions {
  std::string file;
  std::string output;
  bool force = false;
  std::int32_t product = -1;
  U2FSelector selector = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// A chunk's data lies in the file after the file header, the chunk's own header and before its
// data checksum: a size beyond that is a damaged or forged header, found before any memory is
// reserved for it. The problem, or empty.
std::string sizeProblem(const char* path, std::int32_t size) {
  u2f::ContainerFile file(path);
  const std::int64_t length = file.open() ? file.length() : -1;
  const auto overhead =
      static_cast<std::int64_t>(u2f::kFileHeaderBytes + u2f::kChunkHeaderBytes + 4);
  if (length < 0 || size <= length - overhead) return "";
  return std::string(path) + ": the chunk claims " + std::to_string(size) +
         " data bytes, but the file holds only " + std::to_string(length) + " bytes";
}

int runU2FExtract(ExtractOptions& options, const CLI::App& command) {
  const char* file = options.file.c_str();
  if (sameFile(options.file, options.output))
    return usageError("--output " + options.output + " is the container itself: nothing written",
                      command);
  OutputFile output(options.output, options.force ? Existing::kReplace : Existing::kKeep);
  // 0 would match any version or size but keep 0; -1 also learns the chunk's value.
  U2FSelector& selector = options.selector;
  if (selector.version == 0) selector.version = -1;
  if (selector.size == 0) selector.size = -1;
  // A first pass fills the selector in from the first chunk it matches; the second fetches it.
  std::int32_t version = -1;
  if (const ErrorCode error =
          DecodeU2F(file, options.product, 1, &selector, nullptr, &version, nullptr))
    return failOn(file, error);
  if (version == -1 && selector.checksum == -1)
    return fail(std::string(file) + ": no chunk matches the given key fields");
  if (const std::string problem = sizeProblem(file, selector.size); !problem.empty())
    return fail(problem);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(selector.size));
  std::uint8_t* destinations[] = {data.data()};
  if (const ErrorCode error =
          DecodeU2F(file, options.product, 1, &selector, nullptr, nullptr, destinations))
    return failOn(file, error);
  output.write(data);
  output.commit();
  std::printf("function\t0x%08X\nversion\t0x%08X\ndevice\t0x%08X\nsize\t%d\noutput\t%s\n",
              static_cast<unsigned>(selector.function), static_cast<unsigned>(selector.version),
              static_cast<unsigned>(selector.device), selector.size, options.output.c_str());
  return 0;
}

}  // namespace

void addU2FExtractCommand(CLI::App& u2f, int& exitCode) {
  CLI::App* extract = u2f.add_subcommand(
      "extract", "write the data of the first chunk that the given key fields select to a file");
  auto options = std::make_shared<ExtractOptions>();
  extract->add_option("FILE", options->file, "the container file")->required();
  extract->add_option("--output", options->output, "the file that receives the data")->required();
  addForceFlag(*extract, options->force);
  extract->add_option("--product", options->product, "the product the file must be for")
      ->transform(word32());
  for (const char* key : kKeys)
    extract
        ->add_option(std::string("--") + key, *keyField(options->selector, key),
                     std::string("the chunk's ") + key)
        ->transform(word32());
  extract->callback(
      [options, extract, &exitCode] { exitCode = runU2FExtract(*options, *extract); });
}

}  // namespace korax::cli
