// Texts and number parsing shared by the diagnostic and container commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korax.h"

namespace korax::cli {

// The catalogue text of an ErrorCode ("Checksum error").
std::string errorCodeText(ErrorCode code);
// The catalogue text of `code` for an ID type (product used by functions and devices).
std::string catalogueText(std::uint32_t idType, std::uint32_t product, std::int32_t code);
// The key field of a chunk header or selector named `name` ("function", "version", "device",
// "chip", "speed", "memory", "size", "algorithm"); null for any other name.
template <typename Record>
std::int32_t* keyField(Record& record, std::string_view name) {
  if (name == "function") return &record.function;
  if (name == "version") return &record.version;
  if (name == "device") return &record.device;
  if (name == "chip") return &record.chip;
  if (name == "speed") return &record.speed;
  if (name == "memory") return &record.memory;
  if (name == "size") return &record.size;
  if (name == "algorithm") return &record.algorithm;
  return nullptr;
}
// Prints "korax: <what>: <catalogue text of code>" on stderr and returns the failure exit code.
int failWith(std::string_view what, ErrorCode code);
// Prints the failure of a container reader on `path`, with the reason when the file cannot be
// opened ("No such file or directory", "Is a directory"), and returns the failure exit code.
int failOn(const char* path, ErrorCode code);

}  // namespace korax::cli
