// The Dravik's USB vendor requests, the firmware versions that answer them and from which their
// forms change, and the blocks and packets they carry. The library sends them and the virtual
// device answers them through these names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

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
inline constexpr std::uint8_t kRequestSmallRun = 231;          // OUT small-run packet
inline constexpr std::uint8_t kRequestAuxiliaryOutput = 238;   // OUT value lines
inline constexpr std::uint8_t kRequestStartUsbDc = 239;        // IN 1 byte ack, as 211

// The FX2's own loader, answered whatever firmware runs: request 0xA0 writes on-chip memory, and
// bit 0 of CPUCS (0xE600) holds the CPU in reset while new firmware is written.
inline constexpr std::uint8_t kRequestFirmwareLoad = 0xA0;
inline constexpr std::uint16_t kCpuControlRegister = 0xE600;

enum class Direction : std::uint8_t { kOut = 0, kIn = 1 };

// The vendor request block, in the form the USB drivers take (10 bytes, little-endian fields).
struct VendorRequestBlock {
  std::uint8_t direction;     // 0 host to device (OUT), 1 device to host (IN)
  std::uint8_t requestType;   // 2 vendor
  std::uint8_t recipient;     // 0 device
  std::uint8_t reservedBits;  // 0
  std::uint8_t request;
  std::uint8_t reserved;
  std::uint8_t value[2];
  std::uint8_t index[2];
};
static_assert(sizeof(VendorRequestBlock) == 10);
inline constexpr std::uint8_t kVendorRequestType = 2;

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
inline constexpr std::int32_t kFirmwareAny = 0;
inline constexpr std::int32_t kFirmwareTimers = 0x20000;               // 223-225, 227
inline constexpr std::int32_t kFirmwareResetRequest = 0x20002;         // 222 reset, 228 clipping
inline constexpr std::int32_t kFirmwareSetupRequests = 0x20004;        // 229, 230
inline constexpr std::int32_t kFirmwareSmallRunRequest = 0x20005;      // 231
inline constexpr std::int32_t kFirmwareUserBitMessageFirst = 0x20006;  // user bit on pipe 4 ...
inline constexpr std::int32_t kFirmwareUserBitMessageLast = 0x30000;   // ... up to this version
inline constexpr std::int32_t kFirmwareRegisterRequests = 0x50000;     // 233, 234, framed runs
inline constexpr std::int32_t kFirmwareStatusRequest = 0x50000;        // request 235
inline constexpr std::int32_t kFirmwareFifoSelectOnce = 0x50000;  // no FIFO select per transfer
inline constexpr std::int32_t kFirmwareDataRequest = 0x50001;     // request 236
inline constexpr std::int32_t kFirmwareWordCounts = 0x50002;      // 208 counts words
inline constexpr std::int32_t kFirmwareShortTail = 0x50003;       // tail <= 64 by 237
inline constexpr std::int32_t kFirmwareWholeDataRun = 0x50006;    // one bulk write per data run
inline constexpr std::int32_t kFirmwareLargeBlocks = 0x60000;  // 65,536-byte reads, count in index
inline constexpr std::int32_t kFirmwareAuxiliaryRequest = 0x60001;  // 238
inline constexpr std::int32_t kFirmwareStartUsbDc = 0x70000;        // 239

// Which firmware answers a request: from which version, and in which direction (any other
// direction stalls, as does a request the running version does not know).
struct RequestForm {
  std::uint8_t code;
  std::int32_t firstVersion;
  Direction direction;
};

inline constexpr std::array kRequestForms = {
    RequestForm{kRequestUsbInfo, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestReadBlock, kFirmwareAny, Direction::kOut},
    RequestForm{kRequestReady, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestStart, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestStop, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestOverflow, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestSamplingInterval, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestSequence, kFirmwareAny, Direction::kOut},
    RequestForm{kRequestFifoPosition, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestDigitalInput, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestDigitalOutput, kFirmwareAny, Direction::kOut},
    RequestForm{kRequestUserBit, kFirmwareAny, Direction::kOut},
    RequestForm{kRequestRomByte, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestStartAlternative, kFirmwareAny, Direction::kIn},
    RequestForm{kRequestTimer, kFirmwareTimers, Direction::kIn},
    RequestForm{kRequestAcquisitionTimer, kFirmwareTimers, Direction::kIn},
    RequestForm{kRequestControlTimers, kFirmwareTimers, Direction::kIn},
    RequestForm{kRequestStartByTimer, kFirmwareTimers, Direction::kOut},
    RequestForm{kRequestAcquisitionReset, kFirmwareResetRequest, Direction::kOut},
    RequestForm{kRequestClipping, kFirmwareResetRequest, Direction::kIn},
    RequestForm{kRequestStopAndReset, kFirmwareSetupRequests, Direction::kIn},
    RequestForm{kRequestSetup, kFirmwareSetupRequests, Direction::kOut},
    RequestForm{kRequestSmallRun, kFirmwareSmallRunRequest, Direction::kOut},
    RequestForm{kRequestCommandFrame, kFirmwareRegisterRequests, Direction::kOut},
    RequestForm{kRequestWriteRegister, kFirmwareRegisterRequests, Direction::kOut},
    RequestForm{kRequestStatusWord, kFirmwareStatusRequest, Direction::kIn},
    RequestForm{kRequestReadData, kFirmwareDataRequest, Direction::kIn},
    RequestForm{kRequestShortRead, kFirmwareShortTail, Direction::kIn},
    RequestForm{kRequestAuxiliaryOutput, kFirmwareAuxiliaryRequest, Direction::kOut},
    RequestForm{kRequestStartUsbDc, kFirmwareStartUsbDc, Direction::kIn},
};

// The form of a firmware request; nullopt when no firmware version knows the code.
constexpr std::optional<RequestForm> requestForm(std::uint8_t code) {
  for (const RequestForm& form : kRequestForms)
    if (form.code == code) return form;
  return std::nullopt;
}

// One 64-byte packet: request 237 reads at most this, a control data stage stays below it, and
// the loader takes this much per firmware-load request.
inline constexpr std::uint32_t kShortTransferBytes = 64;
inline constexpr std::uint32_t kLargeBlockBytes = 65536;
inline constexpr std::uint16_t kLargeBlockWords = 32768;

// The packets of the single-request forms, 230 (set-up) and 231 (small run): four words at the
// head of both (interval, configuration word or 0, start-mode word, run word), then for 231 the
// output and input counts (one byte each) and the counter states of the target position and the
// next one; then the sequence entries, and for 231 the output samples. All words little-endian.
inline constexpr std::uint32_t kPacketInterval = 0;
inline constexpr std::uint32_t kPacketConfiguration = 2;
inline constexpr std::uint32_t kPacketStartMode = 4;
inline constexpr std::uint32_t kPacketRun = 6;
inline constexpr std::uint32_t kSetupPacketHead = 8;
inline constexpr std::uint32_t kSmallRunOutputCount = 8;
inline constexpr std::uint32_t kSmallRunInputCount = 9;
inline constexpr std::uint32_t kSmallRunTargetState = 10;
inline constexpr std::uint32_t kSmallRunNextState = 12;
inline constexpr std::uint32_t kSmallRunPacketHead = 14;
// The input samples request 231 can hold: fewer than this.
inline constexpr std::int32_t kSmallRunInputLimit = 32;

// Operation flags, the high byte of the value of requests 230 and 231; the low byte is the number
// of sequence entries in the packet.
inline constexpr std::uint16_t kOperationStop = 0x01;  // 230 only
inline constexpr std::uint16_t kOperationReset = 0x02;
inline constexpr std::uint16_t kOperationInterval = 0x04;
inline constexpr std::uint16_t kOperationStart = 0x08;  // 230 only

}  // namespace korax
