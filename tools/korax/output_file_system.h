// The host's part of OutputFile: the temporary file beside the target, its flush to the disk and
// the replacement of the target. One implementation per host: output_file_posix.cpp (mkstemp,
// fsync, rename) and output_file_win32.cpp (CreateFileA, FlushFileBuffers, MoveFileExA). A
// recording's partial file uses the flush, truncation, replacement and removal alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace korax::cli::output_file_system {

struct Replacement {
  std::FILE* file = nullptr;  // null when it could not be opened
  std::string target;         // the file that the temporary replaces
  std::string temporary;      // empty when the target is written in place
};

// Opens a new temporary file beside `path` for writing, or `path` itself when it names something
// that cannot be replaced (a device, a pipe). On failure the file is null and `error` says why.
Replacement open(const std::string& path, std::string& error);
// Moves to `offset` from the start (SEEK_SET) or the end (SEEK_END) of the file.
bool seek(std::FILE* file, std::uint64_t offset, int whence);
// Makes the bytes that reached the system (after fflush) durable on the disk; false with `error`.
bool flushToDisk(std::FILE* file, std::string& error);
// Cuts the file to `size` bytes; false with `error`.
bool truncate(std::FILE* file, std::uint64_t size, std::string& error);
// Puts the closed temporary in place of the target in one step; false with `error`, the target
// then unchanged.
bool replace(const std::string& temporary, const std::string& target, std::string& error);
// Removes a temporary that is not to be committed.
void remove(const std::string& temporary);

}  // namespace korax::cli::output_file_system
