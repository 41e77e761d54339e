// Device control codes of the KORAX PCI driver, the KORAX USB driver and the generic EZ-USB driver.
#pragma once

#include <cstdint>

namespace korax {

// PCI driver (NT kernel driver and 95/98 VxD).
inline constexpr std::uint32_t kPciSelectPort = 0x80002400;  // in: int32 port
inline constexpr std::uint32_t kPciWriteWords = 0x8000240A;  // in: words (95/98)
inline constexpr std::uint32_t kPciReadWords = 0x80002405;   // out: words (95/98)
inline constexpr std::uint32_t kPciReserve = 0x8000240C;
inline constexpr std::uint32_t kPciRelease = 0x80002410;
inline constexpr std::uint32_t kPciVersion = 0x80002000;      // out: 168-byte VersionRecord
inline constexpr std::uint32_t kPciConfigRead = 0x80002008;   // out: 64-byte header
inline constexpr std::uint32_t kPciConfigWrite = 0x80002004;  // in: 64-byte header
inline constexpr std::uint32_t kPciAllocate = 0x8000200C;     // in: int32 size, out: uint32
inline constexpr std::uint32_t kPciFree = 0x80002010;

// USB drivers (KORAX USB driver and the generic EZ-USB driver).
inline constexpr std::uint32_t kUsbVendorRequest = 0x222059;      // in: 10-byte block, out: data
inline constexpr std::uint32_t kUsbBulkRead = 0x22204E;           // in: int32 pipe, out: data
inline constexpr std::uint32_t kUsbBulkWrite = 0x222051;          // in: int32 pipe, out: data
inline constexpr std::uint32_t kUsbDescriptor = 0x222004;         // in/out: 18 bytes
inline constexpr std::uint32_t kUsbSingleByteRequest = 0x222014;  // in: 10 bytes
inline constexpr std::uint32_t kUsbDownload = 0x22206D;           // in: 16-bit address, out: data
inline constexpr std::uint32_t kUsbVersion = 0x222074;
inline constexpr std::uint32_t kUsbReserve = 0x222088;
inline constexpr std::uint32_t kUsbRelease = 0x22208C;
inline constexpr std::uint32_t kUsbAllocate = 0x222090;
inline constexpr std::uint32_t kUsbFree = 0x222094;

// USB bulk pipes.
inline constexpr std::uint32_t kPipeRead = 0;           // word-stream reads
inline constexpr std::uint32_t kPipeData = 1;           // data register (and command from 5.0)
inline constexpr std::uint32_t kPipeCommand = 2;        // command register before 5.0
inline constexpr std::uint32_t kPipeAuxiliaryOut = 4;   // auxiliary digital lines
inline constexpr std::uint32_t kPipeSmallRunInput = 5;  // the input samples of a small run

}  // namespace korax
