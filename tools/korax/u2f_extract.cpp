// korax u2f extract FILE [--product N] [--function N] ... --output OUT: the data of the first chunk
// that the given key fields select, written to a file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/output_file.h"
#include "tools/korax/u2f_texts.h"
#include "u2f/container.h"

namespace korax::cli {
namespace {

struct ExtractOptions {
  const char* file = nullptr;
  const char* output = nullptr;
  std::int32_t product = -1;
  U2FSelector selector = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Parses the arguments; the first problem, or empty.
std::string parseOptions(std::span<const char* const> arguments, ExtractOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string name = arguments[i];
    if (name.size() < 2 || name[0] != '-') {
      if (options.file != nullptr) return "more than one FILE given: " + name;
      options.file = arguments[i];
      continue;
    }
    std::int32_t* field = name == "--product" ? &options.product
                          : name.starts_with("--")
                              ? keyField(options.selector, std::string_view(name).substr(2))
                              : nullptr;
    if (field == nullptr && name != "--output") return "unknown option " + name;
    if (++i == arguments.size()) return name + " needs a value";
    if (field == nullptr)
      options.output = arguments[i];
    else if (!parseWord(arguments[i], *field))
      return name + " needs a number, not '" + arguments[i] + "'";
  }
  if (options.file == nullptr) return "no FILE given";
  return options.output == nullptr ? "no --output OUT given" : "";
}

// A chunk's data lies in the file after the file header, the chunk's own header and before its
// data checksum: a size beyond that is a damaged or forged header, found before any memory is
// reserved for it. The problem, or empty.
std::string sizeProblem(const char* path, std::int32_t size) {
  u2f::LzFile file(path);
  const std::int64_t length = file.open() ? file.length() : -1;
  const auto overhead =
      static_cast<std::int64_t>(u2f::kFileHeaderBytes + u2f::kChunkHeaderBytes + 4);
  if (length < 0 || size <= length - overhead) return "";
  return std::string(path) + ": the chunk claims " + std::to_string(size) +
         " data bytes, but the file holds only " + std::to_string(length) + " bytes";
}

}  // namespace

int runU2FExtract(std::span<const char* const> arguments) {
  ExtractOptions options;
  if (const std::string problem = parseOptions(arguments, options); !problem.empty())
    return usageError(problem, "u2f", usage::kU2FExtract);
  // 0 would match any version or size but keep 0; -1 also learns the chunk's value.
  U2FSelector& selector = options.selector;
  if (selector.version == 0) selector.version = -1;
  if (selector.size == 0) selector.size = -1;
  // A first pass fills the selector in from the first chunk it matches; the second fetches it.
  std::int32_t version = -1;
  if (const ErrorCode error =
          DecodeU2F(options.file, options.product, 1, &selector, nullptr, &version, nullptr))
    return failOn(options.file, error);
  if (version == -1 && selector.checksum == -1)
    return fail(std::string(options.file) + ": no chunk matches the given key fields");
  if (const std::string problem = sizeProblem(options.file, selector.size); !problem.empty())
    return fail(problem);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(selector.size));
  std::uint8_t* destinations[] = {data.data()};
  if (const ErrorCode error =
          DecodeU2F(options.file, options.product, 1, &selector, nullptr, nullptr, destinations))
    return failOn(options.file, error);
  OutputFile output(options.output);
  output.write(data);
  output.commit();
  std::printf("function\t0x%08X\nversion\t0x%08X\ndevice\t0x%08X\nsize\t%d\noutput\t%s\n",
              static_cast<unsigned>(selector.function), static_cast<unsigned>(selector.version),
              static_cast<unsigned>(selector.device), selector.size, options.output);
  return 0;
}

}  // namespace korax::cli
