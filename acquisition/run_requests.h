// The Dravik's vendor requests that start an acquisition, stop and reset it, set it up or run it
// whole in one transfer, and read and control the timers; and the firmware versions that answer
// them. (The virtual device keeps its own names for these codes in sim/, as a second reading.)
#pragma once

#include <cstdint>

namespace korax {

inline constexpr std::uint8_t kRequestStart = 211;             // IN 1: start mode, run word
inline constexpr std::uint8_t kRequestTimer = 223;             // IN 8: the timer
inline constexpr std::uint8_t kRequestAcquisitionTimer = 224;  // IN 16: two timer values
inline constexpr std::uint8_t kRequestControlTimers = 225;     // IN 4: two reply words
inline constexpr std::uint8_t kRequestStartAlternative = 226;  // IN 1: as 211
inline constexpr std::uint8_t kRequestStartByTimer = 227;      // OUT 8: the start time
inline constexpr std::uint8_t kRequestStopAndReset = 229;      // IN 1: value the stop word
inline constexpr std::uint8_t kRequestSetup = 230;             // OUT: the set-up packet
inline constexpr std::uint8_t kRequestShortRun = 231;          // OUT: the short-run packet
inline constexpr std::uint8_t kRequestStartDc = 239;           // IN 1: as 211

// Operation flags, the high byte of the value of requests 230 and 231.
inline constexpr std::uint16_t kOperationStop = 0x01;  // 230 only
inline constexpr std::uint16_t kOperationReset = 0x02;
inline constexpr std::uint16_t kOperationInterval = 0x04;
inline constexpr std::uint16_t kOperationStart = 0x08;  // 230 only

// Firmware versions (major * 65536 + minor) from which the firmware answers them.
inline constexpr std::int32_t kFirmwareTimers = 0x20000;         // 223 to 225, 227
inline constexpr std::int32_t kFirmwareSetupRequests = 0x20004;  // 229, 230
inline constexpr std::int32_t kFirmwareShortRunRequest = 0x20005;
inline constexpr std::int32_t kFirmwareStartDc = 0x70000;  // 239

// A control transfer's data stage stays below this many bytes.
inline constexpr std::uint32_t kControlDataLimit = 64;

}  // namespace korax
