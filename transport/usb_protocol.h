// The Dravik's USB vendor requests and the firmware versions from which their forms change.
#pragma once

#include <cstdint>

namespace korax {

// Vendor request codes of the Dravik firmware.
inline constexpr std::uint8_t kRequestDefault = 183;  // set at open
inline constexpr std::uint8_t kRequestUsbInfo = 197;  // IN 8 bytes: block count, version, serial
inline constexpr std::uint16_t kUsbInfoValue = 0x060C;
inline constexpr std::uint8_t kRequestReadBlock = 208;      // OUT: announces a bulk read
inline constexpr std::uint8_t kRequestReady = 210;          // IN 1 byte: 1 when ready
inline constexpr std::uint8_t kRequestRomByte = 221;        // IN 1 byte: device ROM byte
inline constexpr std::uint8_t kRequestCommandFrame = 233;   // OUT value 0/1: frames a command run
inline constexpr std::uint8_t kRequestWriteRegister = 234;  // OUT value word, index port
inline constexpr std::uint8_t kRequestStatusWord = 235;     // IN 2 bytes
inline constexpr std::uint8_t kRequestReadData = 236;       // IN 2 bytes: one data-port word
inline constexpr std::uint8_t kRequestShortRead = 237;      // IN value bytes: a read of <= 64 bytes

// Acquisition requests of the Dravik firmware: set-up, FIFO status, run control, timers and the
// digital lines.
inline constexpr std::uint8_t kRequestStart = 211;     // IN 1 byte ack: start mode, run word
inline constexpr std::uint8_t kRequestStop = 212;      // IN 1 byte ack: value stop word
inline constexpr std::uint8_t kRequestOverflow = 213;  // IN 1 byte: bit 0x80 overflow
inline constexpr std::uint8_t kRequestSamplingInterval = 214;  // IN 1 byte ack: interval, config
inline constexpr std::uint8_t kRequestSequence = 215;          // OUT: value length, index stop word
inline constexpr std::uint8_t kRequestFifoPosition = 217;      // IN 4 bytes: W1, W2
inline constexpr std::uint8_t kRequestDigitalInput = 218;      // IN 2 bytes
inline constexpr std::uint8_t kRequestDigitalOutput = 219;     // OUT value lines
inline constexpr std::uint8_t kRequestUserBit = 220;           // OUT value bit
inline constexpr std::uint8_t kRequestAcquisitionReset = 222;  // OUT
inline constexpr std::uint8_t kRequestTimer = 223;             // IN 8 bytes
inline constexpr std::uint8_t kRequestAcquisitionTimer = 224;  // IN 16 bytes
inline constexpr std::uint8_t kRequestControlTimers = 225;     // IN 4 bytes
inline constexpr std::uint8_t kRequestStartAlternative = 226;  // IN 1 byte ack, as 211
inline constexpr std::uint8_t kRequestStartByTimer = 227;      // OUT 8 bytes: start time
inline constexpr std::uint8_t kRequestClipping = 228;          // IN 1 byte
inline constexpr std::uint8_t kRequestStopAndReset = 229;      // IN 1 byte ack: value stop word
inline constexpr std::uint8_t kRequestSetup = 230;             // OUT set-up packet
inline constexpr std::uint8_t kRequestSmallRun = 231;          // OUT short-run packet
inline constexpr std::uint8_t kRequestAuxiliaryOutput = 238;   // OUT value lines
inline constexpr std::uint8_t kRequestStartUsbDc = 239;        // IN 1 byte ack, as 211

// The FX2's own loader, answered whatever firmware runs: request 0xA0 writes on-chip memory, and
// bit 0 of CPUCS (0xE600) holds the CPU in reset while new firmware is written.
inline constexpr std::uint8_t kRequestFirmwareLoad = 0xA0;
inline constexpr std::uint16_t kCpuControlRegister = 0xE600;

// The block of the single-byte request (driver code 0x222014), 16-bit fields little-endian.
struct SingleByteRequestBlock {
  std::uint8_t request;
  std::uint8_t reserved;
  std::uint8_t value[2];
  std::uint8_t index[2];
  std::uint8_t length[2];
  std::uint8_t direction;  // 0 OUT
  std::uint8_t data;
};
static_assert(sizeof(SingleByteRequestBlock) == 10);

// USB firmware versions (major * 65536 + minor) from which a transfer changes its form.
inline constexpr std::int32_t kFirmwareTimers = 0x20000;               // 223-225, 227
inline constexpr std::int32_t kFirmwareResetRequest = 0x20002;         // 222 reset, 228 clipping
inline constexpr std::int32_t kFirmwareSetupRequests = 0x20004;        // 229, 230
inline constexpr std::int32_t kFirmwareSmallRunRequest = 0x20005;      // 231
inline constexpr std::int32_t kFirmwareUserBitMessageFirst = 0x20006;  // user bit on pipe 4 ...
inline constexpr std::int32_t kFirmwareUserBitMessageLast = 0x30000;   // ... up to this version
inline constexpr std::int32_t kFirmwareRegisterRequests = 0x50000;     // request 234, framed runs
inline constexpr std::int32_t kFirmwareStatusRequest = 0x50000;        // request 235
inline constexpr std::int32_t kFirmwareFifoSelectOnce = 0x50000;    // no FIFO select per transfer
inline constexpr std::int32_t kFirmwareDataRequest = 0x50001;       // request 236
inline constexpr std::int32_t kFirmwareWordCounts = 0x50002;        // 208 counts words
inline constexpr std::int32_t kFirmwareShortTail = 0x50003;         // tail <= 64 by 237
inline constexpr std::int32_t kFirmwareWholeDataRun = 0x50006;      // one bulk write per data run
inline constexpr std::int32_t kFirmwareLargeBlocks = 0x60000;       // 65,536-byte read blocks
inline constexpr std::int32_t kFirmwareAuxiliaryRequest = 0x60001;  // 238
inline constexpr std::int32_t kFirmwareStartUsbDc = 0x70000;        // 239

inline constexpr std::uint32_t kShortTransferBytes = 64;
inline constexpr std::uint32_t kLargeBlockBytes = 65536;
inline constexpr std::uint16_t kLargeBlockWords = 32768;

}  // namespace korax
