// korax u2f extract FILE [--product N] [--function N] ... --output OUT: the data of the first chunk
// that the given key fields select, written to a file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/u2f_texts.h"
#include "u2f/u2f_writer.h"

namespace korax::cli {
namespace {

struct ExtractOptions {
  const char* file = nullptr;
  const char* output = nullptr;
  std::int32_t product = -1;
  U2FSelector selector = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};

bool parseOptions(std::span<const char* const> arguments, ExtractOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    if (name.substr(0, 2) != "--" && name != "-o") {
      if (options.file != nullptr) return false;
      options.file = arguments[i];
      continue;
    }
    if (++i == arguments.size()) return false;
    std::int32_t* field =
        name.substr(0, 2) == "--" ? keyField(options.selector, name.substr(2)) : nullptr;
    if (name == "--output" || name == "-o")
      options.output = arguments[i];
    else if (name == "--product")
      field = &options.product;
    else if (field == nullptr)
      return false;
    if (field != nullptr && !parseWord(arguments[i], *field)) return false;
  }
  return options.file != nullptr && options.output != nullptr;
}

}  // namespace

int runU2FExtract(std::span<const char* const> arguments) {
  ExtractOptions options;
  if (!parseOptions(arguments, options))
    return fail(
        "usage: korax u2f extract FILE [--product N] [--function N] [--version N] "
        "[--device N] [--chip N] [--speed N] [--memory N] [--size N] [--algorithm N] "
        "--output OUT");
  // 0 would match any version or size but keep 0; -1 also learns the chunk's value.
  U2FSelector& selector = options.selector;
  if (selector.version == 0) selector.version = -1;
  if (selector.size == 0) selector.size = -1;
  // A first pass fills the selector in from the first chunk it matches; the second fetches it.
  std::int32_t version = -1;
  if (const ErrorCode error =
          DecodeU2F(options.file, options.product, 1, &selector, nullptr, &version, nullptr))
    return failWith(options.file, error);
  if (version == -1 && selector.checksum == -1) return fail("no chunk matches");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(selector.size));
  std::uint8_t* destinations[] = {data.data()};
  if (const ErrorCode error =
          DecodeU2F(options.file, options.product, 1, &selector, nullptr, nullptr, destinations))
    return failWith(options.file, error);
  if (!u2f::writeBytes(options.output, data))
    return fail(std::string("cannot write ") + options.output);
  std::printf("function\t0x%08X\nversion\t0x%08X\ndevice\t0x%08X\nsize\t%d\noutput\t%s\n",
              static_cast<unsigned>(selector.function), static_cast<unsigned>(selector.version),
              static_cast<unsigned>(selector.device), selector.size, options.output);
  return 0;
}

}  // namespace korax::cli
