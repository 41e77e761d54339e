// GetErrorType: the one-line description of an ErrorCode.
#include "u2f/error_type.h"

#include <iterator>
#include <string_view>

#include "api/c_boundary.h"
#include "api/text_copy.h"

namespace korax::u2f {
namespace {

// Only the first two entries have a text; the other fourteen are empty views that orUnknown
// replaces.
constexpr std::string_view kFamilies[16] = {"Oskel", "Lumis/Korax/Tavrin"};

constexpr std::string_view kTypes[16] = {"Version",
                                         "Open",
                                         "Close",
                                         "Power / Timeout",
                                         "Allocation",
                                         "Ready",
                                         "Wrong Command / Mode",
                                         "Wrong Parameter",
                                         "Wrong Memory",
                                         "Wrong Address",
                                         "Wrong sIZE",
                                         "Read",
                                         "Write",
                                         "Wrong State",
                                         "Specific",
                                         "Unknown"};

// Eight entries suffice because the location field has three bits; the bit above it is the error
// flag.
constexpr std::string_view kLocations[8] = {"User layer", "Kernel layer", "DSP",     "mVDFS",
                                            "Tests",      "Specific",     "Unknown", "Unknown"};

constexpr std::string_view kRelations[16] = {
    "User layer",     "Kernel layer", "DSP", "mVDFS", "DMA",   "Tables",   "Overlays", "DPR",
    "Interface card", "U2F",          "LCA", "Frame", "Timer", "Registry", "Unknown",  "Unknown"};

// The mask keeps the result inside the table it indexes. For 0x89b20000, shift 20 gives 0xB, which
// is "Read", and shift 24 gives 0x9, which is "U2F".
unsigned field(ErrorCode code, unsigned shift, unsigned mask) {
  return (code >> shift) & mask;
}

std::string_view orUnknown(std::string_view text) {
  return text.empty() ? "Unknown" : text;
}

// Takes one hexadecimal digit, so `value` has to be below 16.
std::string_view digit(unsigned value) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  return kDigits.substr(value, 1);
}

}  // namespace

ErrorDescription describeErrorCode(ErrorCode code, std::uint32_t capacity) {
  // Bit 31 marks an error; without it the other bits are ignored and the text is "Success".
  if ((code & 0x80000000u) == 0) {
    constexpr std::string_view kSuccess = "Success";
    // Success needs room for a closing zero: capacity 8 returns 0, while capacity 7 still yields
    // all seven letters but returns -1.
    return {std::string(kSuccess.substr(0, capacity)), capacity > kSuccess.size() ? 0 : -1};
  }
  const std::string_view pieces[] = {"Device - ", orUnknown(kFamilies[field(code, 12, 0xF)]),
                                     "; Type - ", kTypes[field(code, 20, 0xF)],
                                     "; GN - ",   digit(field(code, 16, 0xF)),
                                     "; LN - ",   digit(field(code, 0, 0xF)),
                                     "; Loc - ",  kLocations[field(code, 28, 0x7)],
                                     "; Rel - ",  kRelations[field(code, 24, 0xF)]};
  // The first piece is copied with at most `capacity` bytes, every later one appended with at most
  // `left` characters; each costs its length plus one.
  std::string text(pieces[0].substr(0, capacity));
  // Signed, because a piece may cost more than is left. With capacity 12, "Device - " costs 10 and
  // leaves 2, so "Os" is appended and the count drops to -4; the next round returns "Device - Os"
  // with -1.
  std::int64_t left = static_cast<std::int64_t>(capacity) - (pieces[0].size() + 1);
  for (std::size_t i = 1; i < std::size(pieces); ++i) {
    if (left <= 0) return {text, -1};
    text += pieces[i].substr(0, static_cast<std::size_t>(left));
    left -= static_cast<std::int64_t>(pieces[i].size() + 1);
  }
  // Exactly zero left after the last piece still counts as complete, whereas zero before a further
  // piece is a failure.
  return {text, left >= 0 ? 0 : -1};
}

}  // namespace korax::u2f

extern "C" KORAX_API int32_t GetErrorType(ErrorCode code, uint32_t capacity, char* text) {
  return korax::guardedCall(-1, [&] {
    const korax::u2f::ErrorDescription description = korax::u2f::describeErrorCode(code, capacity);
    // A shortened text is copied too, so the caller can get usable text together with -1. A failed
    // copy overrides the result of the description.
    if (!korax::copyZeroFilled(text, description.text, capacity)) return -1;
    return description.result;
  });
}
