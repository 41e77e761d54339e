/*
 * Looks up the configurable logic designs in one constant table, which serves both directions:
 * from a design to its FPGA kind, tag and name, and from a tag back to its design. Tags are
 * computed from the row's code when needed, so recognition rebuilds each row's tag and compares
 * it. Designs without a row fall to each function's own default.
 */
#include "sim/logic_design.h"

#include <array>

namespace korax::sim {

namespace {

struct DesignEntry {
  LogicDesign design;
  FpgaKind kind;
  std::uint8_t code;
  const char* name;
};

constexpr std::array<DesignEntry, 7> kDesigns{{
    {LogicDesign::kLoader, FpgaKind::kInterface, 0x01, "loader"},
    {LogicDesign::kInterface256K, FpgaKind::kInterface, 0x02, "interface 256K"},
    {LogicDesign::kInterface1M, FpgaKind::kInterface, 0x03, "interface 1M"},
    {LogicDesign::kRomProgrammer, FpgaKind::kInterface, 0x04, "ROM programmer"},
    {LogicDesign::kIsolatedStandard, FpgaKind::kIsolated, 0x11, "isolated standard"},
    {LogicDesign::kIsolatedPhaseShift, FpgaKind::kIsolated, 0x12, "isolated phase shift"},
    {LogicDesign::kIsolatedDynamicClamp, FpgaKind::kIsolated, 0x13, "isolated dynamic clamp"},
}};

constexpr std::uint16_t kRevision = 1;

const DesignEntry* find(LogicDesign design) {
  for (const auto& entry : kDesigns) {
    if (entry.design == design) return &entry;
  }
  return nullptr;
}

}  // namespace

FrameGeometry frameGeometry(FpgaKind kind) {
  // XC3190A: 373 frames of 172 bits; XC3195A: 505 frames of 188 bits.
  if (kind == FpgaKind::kInterface) return {172, 373, 8064};
  return {188, 505, 11904};
}

// A design without a row also gives kInterface, so this result does not show that the design is
// known.
FpgaKind designKind(LogicDesign design) {
  const DesignEntry* entry = find(design);
  return entry != nullptr ? entry->kind : FpgaKind::kInterface;
}

std::uint64_t designTag(LogicDesign design) {
  const DesignEntry* entry = find(design);
  if (entry == nullptr) return 0;
  // For kLoader, code 0x01 has the complement 0xFE and the tag is 0x4B52584C01FE0001. The cast
  // back to eight bits matters: ~ works on an int, whose high ones would otherwise cover the magic
  // and the code.
  const std::uint8_t code = entry->code;
  return kTagMagic << 32 | std::uint64_t{code} << 24 |
         std::uint64_t{static_cast<std::uint8_t>(~code)} << 16 | kRevision;
}

LogicDesign recogniseDesign(FpgaKind kind, std::uint64_t tag) {
  // The revision is not checked: a later revision of a design is still that design.
  const std::uint64_t withoutRevision = tag & ~std::uint64_t{0xFFFF};
  for (const auto& entry : kDesigns) {
    if (entry.kind == kind &&
        (designTag(entry.design) & ~std::uint64_t{0xFFFF}) == withoutRevision) {
      return entry.design;
    }
  }
  return LogicDesign::kUnknown;
}

const char* designName(LogicDesign design) {
  if (design == LogicDesign::kNone) return "none";
  const DesignEntry* entry = find(design);
  return entry != nullptr ? entry->name : "unknown";
}

}  // namespace korax::sim
