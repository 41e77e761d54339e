// A file that the tool reads whole: a chunk's data, a firmware text, a ROM block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korax::cli {

// The most each kind of input may hold. A name that reads on without end (/dev/zero, a pipe that
// never closes) stops there instead of filling the memory.
inline constexpr std::size_t kHexTextLimit = 4u << 20;     // a USB firmware text, Intel HEX
inline constexpr std::size_t kChunkDataLimit = 64u << 20;  // one chunk of a container

// Reads the whole file `path` into `bytes`; the problem, or empty. A file of more than `limit`
// bytes is a problem too, found after reading at most one block beyond the limit.
std::string readFile(const char* path, std::vector<std::uint8_t>& bytes, std::size_t limit);

}  // namespace korax::cli
