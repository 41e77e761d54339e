// The four command words that leave the device stopped and idle: the run-control word with run
// code 0 (stop), the acquisition reset, the FIFO read select and the board's idle word. Closing
// sends them; initialization sends them before it reloads the logic. One constant serves both, and
// it is never written: a caller that needs the words as a buffer takes a copy.
#pragma once

#include <array>
#include <cstdint>

namespace korax {

inline constexpr std::array<std::uint16_t, 4> kShutdownWords = {0x2000, 0x4000, 0x1000, 0x8000};

}  // namespace korax
