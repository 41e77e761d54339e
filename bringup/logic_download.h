// The bit-serial download of configuration images into the device's two FPGAs, and the read-back
// of the LCA signature that tells which logic runs.
//
// The interface FPGA is loaded through the command port, one command word per image bit; the
// isolated FPGA through the data port, two words per bit, relayed by the loader logic, which must
// then be running in the interface FPGA. Images are shifted in chunks of 32 bytes, one word-stream
// write per chunk. A failing transfer ends a download at once and leaves the FPGA half-loaded;
// the signature tells.
#pragma once

#include <cstdint>
#include <span>

#include "api/device_record.h"
#include "bringup/logic_images.h"

namespace korax {

using InterfaceImage = std::span<const std::uint8_t, kInterfaceImageBytes>;
using IsolatedImage = std::span<const std::uint8_t, kIsolatedImageBytes>;

inline constexpr std::size_t kImageChunkBytes = 32;
inline constexpr int32_t kLoaderSignature = 60;  // the loader, before and after the isolated load
inline constexpr int32_t kInterfaceSignature = 59;  // the acquisition logic, 256K or 1M

// One command-port word per bit of `bytes`, least significant bit first: `baseWord`, with `dataBit`
// added for a 1 bit.
int32_t shiftCommandBits(DeviceRecord* record, std::uint16_t baseWord, std::uint16_t dataBit,
                         std::span<const std::uint8_t> bytes);
// Two data-port words per bit of `bytes`, least significant bit first: w, then w with `clockBit`
// added, where w is `dataBit` for a 1 bit and 0 for a 0 bit.
int32_t shiftDataBits(DeviceRecord* record, std::uint16_t dataBit, std::uint16_t clockBit,
                      std::span<const std::uint8_t> bytes);

// Loads an image into the interface FPGA (about 40 ms of pauses besides the transfers).
int32_t loadCommandImage(DeviceRecord* record, InterfaceImage image);
// Loads an image into the isolated FPGA through the loader (22 ms of pauses).
int32_t loadDataImage(DeviceRecord* record, IsolatedImage image);

// The signature (0..127) the running logic reports in bits 4-10 of the status word; 35 when the
// Dravik's status request fails.
int32_t readLcaSignature(DeviceRecord* record, int32_t* signature);

}  // namespace korax
