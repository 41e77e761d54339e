// The logic images the library carries: complete serial configuration streams for the interface
// FPGA (8064 bytes) and the isolated FPGA (11904 bytes), each byte sent least significant bit
// first. The library never looks inside them; they are made into constant data at build time from
// the image files of the configured image directory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korax {

inline constexpr std::size_t kInterfaceImageBytes = 8064;
inline constexpr std::size_t kIsolatedImageBytes = 11904;

extern const std::uint8_t loaderImage[kInterfaceImageBytes];
extern const std::uint8_t isolatedImageStandard[kIsolatedImageBytes];
extern const std::uint8_t isolatedImagePhaseShift[kIsolatedImageBytes];
extern const std::uint8_t isolatedImageDynamicClamp[kIsolatedImageBytes];
extern const std::uint8_t interfaceImage256K[kInterfaceImageBytes];
extern const std::uint8_t interfaceImage1M[kInterfaceImageBytes];
extern const std::uint8_t romProgrammerImage[kInterfaceImageBytes];

}  // namespace korax
