// A file that the tool reads whole: a chunk's data, a firmware text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korax::cli {

// Reads the whole file `path` into `bytes`; the problem, or empty. A file longer than the
// library's sizes hold (2 GiB - 1 bytes) is a problem too.
std::string readFile(const char* path, std::vector<std::uint8_t>& bytes);

}  // namespace korax::cli
