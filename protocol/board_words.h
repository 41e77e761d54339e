// Words of the board glue, which the interface board obeys whatever logic runs in its FPGA (command
// port), and the data-port words of the loader logic, which relays them to the isolated FPGA.
// Only the words, their order and their timing matter to the host; the single bits belong to the
// board's hardware.
#pragma once

#include <cstdint>

namespace korax {

// Command port, board glue.
inline constexpr std::uint16_t kBoardIdle = 0x8000;       // ends a ROM access; opens a download
inline constexpr std::uint16_t kRomAccess = 0x8002;       // the data port reaches the program ROM
inline constexpr std::uint16_t kInterfaceReset = 0x8008;  // restarts the interface FPGA's loading
inline constexpr std::uint16_t kInterfaceRelease = 0x8009;
inline constexpr std::uint16_t kInterfaceClock = 0x8001;  // one configuration clock
inline constexpr std::uint16_t kInterfaceData = 0x0002;   // ... with this bit for a 1 bit
inline constexpr std::uint16_t kInterfaceStartup = 0x800B;

// Data port, loader logic.
inline constexpr std::uint16_t kIsolatedReset = 0x0001;
inline constexpr std::uint16_t kIsolatedIdle = 0x0000;
inline constexpr std::uint16_t kIsolatedData = 0x0002;   // the configuration bit
inline constexpr std::uint16_t kIsolatedClock = 0x0004;  // its clock, taken on the rising edge

// Data port, the acquisition logic's status word.
inline constexpr std::uint16_t kStatusOverflow = 0x8000;  // the FIFO overflowed since its reset
inline constexpr std::uint16_t kStatusClipping = 0x2000;  // an input went beyond its range
inline constexpr std::uint16_t kStatusReady = 0x0800;     // TXHEM: the interface takes a word

}  // namespace korax
