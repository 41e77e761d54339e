// The logic designs the virtual device knows, and how a configuration stream names its design.
//
// A synthetic image carries a 64-bit design tag in the first data bits of its first frame, most
// significant bit first: the magic "KRXL" (0x4B52584C), the design code, the code's complement, and
// a 16-bit revision. The FPGA recognises the design from these bits once it has configured.
#pragma once

#include <cstdint>

namespace korax::sim {

enum class FpgaKind {
  kInterface /* XC3190A, 8064-byte images */,
  kIsolated /* XC3195A, 11904-byte images */
};

enum class LogicDesign {
  kNone,
  kUnknown,
  kLoader,
  kInterface256K,
  kInterface1M,
  kRomProgrammer,
  kIsolatedStandard,
  kIsolatedPhaseShift,
  kIsolatedDynamicClamp
};

// Serial configuration geometry of one FPGA kind.
struct FrameGeometry {
  std::uint32_t bitsPerFrame;  // including the start bit and the three stop bits
  std::uint32_t frames;
  std::uint32_t imageBytes;  // size of a padded image file
};

inline constexpr std::uint32_t kHeaderBits = 40;
inline constexpr std::uint32_t kTagBits = 64;
inline constexpr std::uint64_t kTagMagic = 0x4B52584Cull;

FrameGeometry frameGeometry(FpgaKind kind);
// The FPGA kind a design runs in.
FpgaKind designKind(LogicDesign design);
// The 64-bit tag of a known design (kNone and kUnknown have none; they give 0).
std::uint64_t designTag(LogicDesign design);
// The design named by a tag found in a stream for an FPGA of the given kind; kUnknown when the tag
// is not a known design for that kind.
LogicDesign recogniseDesign(FpgaKind kind, std::uint64_t tag);
// Readable name, for traces and test messages.
const char* designName(LogicDesign design);

}  // namespace korax::sim
