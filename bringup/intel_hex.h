// The reader of the Dravik's firmware text: Intel HEX records, one per CR LF line, in the compact
// layout (":LLAAAATTDD..") or the spaced one (": LL AAAA TT DD.."), assembled into a 64 KiB image
// indexed by load address and a table of the segments to download.
//
// The reader checks the whole text before anyone touches the microcontroller, and is strict where
// a loose reading would send wrong bytes: every field it reads must be two hexadecimal digits, a
// data record must carry all the bytes its count announces and must end at 0xFFFF at the latest, a
// line must end in CR LF inside the text, and the text must end with an end-of-file record.
// Record checksums are only noted (for the korax tool): the device never enforced them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korax {

inline constexpr std::size_t kHexLineCapacity = 256;        // characters before the CR
inline constexpr std::uint32_t kHexSegmentCapacity = 4096;  // entries of the segment table
inline constexpr std::uint32_t kHexSegmentBytes = 4096;     // the longest segment
inline constexpr std::uint32_t kHexLoadLimit = 0x2000;      // every segment starts below it
inline constexpr std::uint32_t kHexImageBytes = 0x10000;

enum class HexRecordType : std::uint8_t { kData = 0, kEndOfFile = 1, kExtendedSegment = 2 };

// A run of bytes downloaded in one call: image.bytes[start] to image.bytes[start + length - 1].
struct HexSegment {
  std::uint16_t start;
  std::uint16_t length;
};

struct HexImage {
  std::uint8_t bytes[kHexImageBytes];
  HexSegment segments[kHexSegmentCapacity];
  std::uint32_t segmentCount;
};

enum class HexFault : std::uint8_t {
  kNone,
  kLineTooLong,         // more than kHexLineCapacity characters before the CR
  kUnterminatedLine,    // no CR LF inside the text
  kNoLineFeed,          // a CR followed by something else
  kEmptyLine,           // CR LF at the start of a line
  kNoStartMark,         // the first character is not ':'
  kShortRecord,         // the line ends before a field it needs (the byte count's data included)
  kNotHexadecimal,      // a field holds a character other than a hexadecimal digit
  kBeyondAddressSpace,  // a data record's bytes run past 0xFFFF
  kTooManySegments,     // a data record would open segment 4097
  kLoadAddressTooHigh,  // a data record opens a segment at 0x2000 or above
  kNoEndRecord,         // the text ends without an end-of-file record
};

// What the line of a fault was: 1 for the first line of the text.
struct HexFaultNote {
  std::uint32_t line;
  HexFault fault;
};

struct HexRecordNote {
  std::uint32_t line;
  std::uint8_t type;
  std::uint16_t address;
  std::uint8_t count;
  bool checksumPresent;   // two hexadecimal digits after the data
  std::uint8_t checksum;  // as found
  std::uint8_t expected;  // two's complement of the sum of the record's bytes
};

// Everything the reader saw, for a reader that wants to tell a person about the text: every
// well-formed record and every fault, in line order.
struct HexReport {
  std::vector<HexRecordNote> records;
  std::vector<HexFaultNote> faults;
  bool spaced = false;  // the spaced layout was met
};

// Reads `text` into `image`. Without a report the reader stops at the first fault; with one it
// goes on after a faulty line where it can find the next one, notes every fault and record, and
// still returns the first fault. On any fault the image is incomplete and must not be downloaded.
HexFault readIntelHex(std::string_view text, HexImage& image, HexReport* report = nullptr);

// Where a data record's bytes stand in the text: data byte i is the two characters at
// offset + 2i, whichever the layout.
struct HexDataField {
  std::size_t offset;
  std::uint8_t count;
};

// Reads `text` as readIntelHex does, up to its first data record, and tells where that record's
// bytes stand; nothing after it is read. nullopt when a fault or the end-of-file record comes
// first.
std::optional<HexDataField> findFirstDataRecord(std::string_view text);

// A short English description of a fault ("byte count larger than the data on the line", ...).
const char* describeHexFault(HexFault fault);

}  // namespace korax
