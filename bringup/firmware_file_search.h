// Where the Dravik's firmware file "KORAX.U2F" is looked for.
#pragma once

#include <cstddef>

namespace korax {

inline constexpr std::size_t kFirmwarePathBytes = 276;
inline constexpr const char* kFirmwareFileName = "KORAX.U2F";

// Finds the firmware file: the current directory, the system directory, then the registry value
// "KoraxConfig" as the file, as a prefix and as a directory. The first candidate that passes the
// access test is left in `path`; false when none does. A candidate that does not fit the buffer
// (terminator included) is skipped.
bool findFirmwareFile(char (&path)[kFirmwarePathBytes]);

}  // namespace korax
