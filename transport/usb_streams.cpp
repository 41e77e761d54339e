// The Dravik's word streams: bulk transfers framed and announced by vendor requests, in the form
// the running USB firmware expects.
#include <algorithm>
#include <array>
#include <cstring>

#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"
#include "transport/backends.h"
#include "transport/device_info.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// The block count the firmware reports is one byte, so a block never exceeds 255 packets.
constexpr std::uint32_t kLargestDeviceBlock = 64 * 255;

// Word-stream reads come from pipe 0.
bool readPipe(DeviceRecord* record, std::uint8_t* data, std::uint32_t length,
              std::uint32_t needed) {
  return bulkRead(record, kPipeRead, data, length, needed);
}

bool readPipe(DeviceRecord* record, std::uint8_t* data, std::uint32_t length) {
  return readPipe(record, data, length, length);
}

bool sendCommandFrame(DeviceRecord* record, std::uint16_t value) {
  setVendorRequest(record, kRequestCommandFrame, Direction::kOut);
  setVendorValue(record, value);
  return sendVendorRequest(record, nullptr, 0);
}

bool writeInBlocks(DeviceRecord* record, std::uint32_t pipe, std::uint32_t bytes,
                   std::uint32_t block, const std::uint8_t* data) {
  if (block == 0) block = bytes;
  for (std::uint32_t offset = 0; offset < bytes; offset += block) {
    if (!bulkWrite(record, pipe, data + offset, std::min(block, bytes - offset))) return false;
  }
  return true;
}

// Request 237: a read of at most 64 bytes carried by the request itself.
bool shortRead(DeviceRecord* record, std::uint8_t* out, std::uint32_t bytes) {
  setVendorRequest(record, kRequestShortRead, Direction::kIn);
  setVendorValue(record, static_cast<std::uint16_t>(bytes));
  setVendorIndex(record, 0);
  return sendVendorRequest(record, out, bytes);
}

void announceRead(DeviceRecord* record) {
  setVendorRequest(record, kRequestReadBlock, Direction::kOut);
}

// Firmware 6.0 and later: 65,536-byte blocks, each announced with its word count in the index.
bool readLargeBlocks(DeviceRecord* record, std::uint32_t bytes, std::uint8_t* out) {
  if (bytes <= kShortTransferBytes) return shortRead(record, out, bytes);
  announceRead(record);
  setVendorValue(record, 0);
  setVendorIndex(record, kLargeBlockWords);
  for (std::uint32_t block = 0; block < bytes / kLargeBlockBytes; ++block) {
    if (!sendVendorRequest(record, nullptr, 0) || !readPipe(record, out, kLargeBlockBytes))
      return false;
    out += kLargeBlockBytes;
  }
  const std::uint32_t rest = bytes % kLargeBlockBytes;
  if (rest == 0) return true;
  if (rest <= kShortTransferBytes) return shortRead(record, out, rest);
  announceRead(record);
  setVendorValue(record, 0);
  setVendorIndex(record, static_cast<std::uint16_t>(rest / 2));
  return sendVendorRequest(record, nullptr, 0) && readPipe(record, out, rest);
}

// Before firmware 6.0: blocks of the device's block size, the announcement counting bytes (before
// 5.2) or words (from 5.2, when whole blocks need no announcement and a long tail comes as a whole
// block that is cut).
bool readDeviceBlocks(DeviceRecord* record, std::uint32_t bytes, std::uint8_t* out) {
  // A record whose open stopped before the USB query has no block size yet: it reads in the
  // smallest block, so that the read still reaches the driver and fails or succeeds there.
  const auto block = static_cast<std::uint32_t>(record->usbBlockSize != 0 ? record->usbBlockSize
                                                                          : usbBlockBytes(0));
  if (block > kLargestDeviceBlock) return false;
  const bool countsWords = record->usbFirmwareVersion >= kFirmwareWordCounts;
  announceRead(record);
  setVendorValue(record, static_cast<std::uint16_t>(countsWords ? block / 2 : block));
  for (std::uint32_t i = 0; i < bytes / block; ++i) {
    if (!countsWords && !sendVendorRequest(record, nullptr, 0)) return false;
    if (!readPipe(record, out, block)) return false;
    out += block;
  }
  const std::uint32_t rest = bytes % block;
  if (rest == 0) return true;
  if (record->usbFirmwareVersion >= kFirmwareShortTail && rest <= kShortTransferBytes)
    return shortRead(record, out, rest);
  announceRead(record);
  setVendorValue(record, static_cast<std::uint16_t>(countsWords ? rest / 2 : rest));
  if (!sendVendorRequest(record, nullptr, 0)) return false;
  if (!countsWords) return readPipe(record, out, rest);
  std::array<std::uint8_t, kLargestDeviceBlock> scratch;
  // The tail comes as a whole block; only its first bytes are ours.
  if (!readPipe(record, scratch.data(), block, rest)) return false;
  std::memcpy(out, scratch.data(), rest);
  return true;
}

}  // namespace

int32_t usbWriteWords(DeviceRecord* record, int32_t port, std::uint32_t bytes,
                      const uint16_t* words) {
  const std::int32_t firmware = record->usbFirmwareVersion;
  const bool framed = firmware >= kFirmwareRegisterRequests && port == 0;
  const std::uint32_t pipe = port == 0 && !framed ? kPipeCommand : kPipeData;
  if (framed && !sendCommandFrame(record, 0)) return KORAX_ERROR_DRIVER_WRITE;
  auto block = static_cast<std::uint32_t>(record->usbBlockSize);
  if (firmware >= kFirmwareWholeDataRun && port != 0) block = bytes;
  if (!writeInBlocks(record, pipe, bytes, block, reinterpret_cast<const std::uint8_t*>(words)))
    return KORAX_ERROR_DRIVER_WRITE;
  if (framed && !sendCommandFrame(record, 1)) return KORAX_ERROR_DRIVER_WRITE;
  return KORAX_SUCCESS;
}

int32_t usbReadWords(DeviceRecord* record, std::uint32_t bytes, uint16_t* words) {
  if (bytes == 0) return KORAX_SUCCESS;
  auto* out = reinterpret_cast<std::uint8_t*>(words);
  const bool ok = record->usbFirmwareVersion >= kFirmwareLargeBlocks
                      ? readLargeBlocks(record, bytes, out)
                      : readDeviceBlocks(record, bytes, out);
  return ok ? KORAX_SUCCESS : KORAX_ERROR_DRIVER_READ;
}

}  // namespace korax
