#include "bringup/intel_hex.h"

namespace korax {
namespace {

// Character positions of the fields; data byte i is at data + 2i.
struct Layout {
  std::size_t count, address, type, data;
};
constexpr Layout kCompact{1, 3, 7, 9};
constexpr Layout kSpaced{2, 5, 10, 13};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The two-digit byte at `at`: kShortRecord when the line ends first, kNotHexadecimal for a
// character other than a hexadecimal digit.
HexFault readByte(std::string_view line, std::size_t at, std::uint8_t& byte) {
  if (at + 2 > line.size()) return HexFault::kShortRecord;
  const int high = hexDigit(line[at]);
  const int low = hexDigit(line[at + 1]);
  if (high < 0 || low < 0) return HexFault::kNotHexadecimal;
  byte = static_cast<std::uint8_t>(high << 4 | low);
  return HexFault::kNone;
}

class Reader {
 public:
  // Without an image the reader stops at the first data record and notes its place instead.
  Reader(std::string_view text, HexImage* image, HexReport* report)
      : text_(text), image_(image), report_(report) {}

  HexFault run() {
    if (image_ != nullptr) image_->segmentCount = 0;
    for (bool end = false; !end;) {
      ++lineNumber_;
      std::string_view line;
      const Next next = nextLine(line);
      if (next == Next::kStop) break;
      if (next == Next::kSkipped) continue;
      if (const HexFault fault = readRecord(line, end); fault != HexFault::kNone && !note(fault))
        break;
    }
    return first_;
  }

  const std::optional<HexDataField>& firstData() const { return firstData_; }

 private:
  enum class Next { kLine, kSkipped, kStop };

  // The next line without its CR LF. A fault of the framing stops the reading, except with a
  // report when the line has a CR after which reading can go on.
  Next nextLine(std::string_view& line) {
    if (position_ >= text_.size()) {
      note(HexFault::kNoEndRecord);
      return Next::kStop;
    }
    const std::size_t cr = text_.find('\r', position_);
    const std::size_t length = (cr == std::string_view::npos ? text_.size() : cr) - position_;
    if (length > kHexLineCapacity) return skipLine(HexFault::kLineTooLong, cr);
    if (cr == std::string_view::npos || cr + 1 >= text_.size()) {
      note(HexFault::kUnterminatedLine);
      return Next::kStop;
    }
    if (text_[cr + 1] != '\n') return skipLine(HexFault::kNoLineFeed, cr);
    line = text_.substr(position_, length);
    position_ = cr + 2;
    return Next::kLine;
  }

  Next skipLine(HexFault fault, std::size_t cr) {
    if (!note(fault) || cr == std::string_view::npos) return Next::kStop;
    position_ = cr + 1;
    if (position_ < text_.size() && text_[position_] == '\n') ++position_;
    return Next::kSkipped;
  }

  HexFault readRecord(std::string_view line, bool& end) {
    if (line.empty()) return HexFault::kEmptyLine;
    if (line[0] != ':') return HexFault::kNoStartMark;
    // From the first line with a space after the mark on, every line is read in the spaced layout.
    if (line.size() > 1 && line[1] == ' ') spaced_ = true;
    if (report_ != nullptr) report_->spaced = spaced_;
    const Layout& at = spaced_ ? kSpaced : kCompact;
    std::uint8_t type = 0;
    if (const HexFault fault = readByte(line, at.type, type); fault != HexFault::kNone)
      return fault;
    if (type != static_cast<std::uint8_t>(HexRecordType::kData)) {
      end = type == static_cast<std::uint8_t>(HexRecordType::kEndOfFile);
      noteRecord(line, at, type);
      return HexFault::kNone;
    }
    std::uint8_t count = 0, high = 0, low = 0;
    HexFault fault = readByte(line, at.count, count);
    if (fault == HexFault::kNone) fault = readByte(line, at.address, high);
    if (fault == HexFault::kNone) fault = readByte(line, at.address + 2, low);
    if (fault != HexFault::kNone) return fault;
    const std::uint32_t address = high << 8 | low;
    // Every digit is checked before a byte is stored, so that the image only takes whole records.
    std::uint8_t data[255];
    for (std::size_t i = 0; i < count; ++i)
      if ((fault = readByte(line, at.data + 2 * i, data[i])) != HexFault::kNone) return fault;
    if (address + count > kHexImageBytes) return HexFault::kBeyondAddressSpace;
    if (image_ == nullptr) {
      firstData_ =
          HexDataField{static_cast<std::size_t>(line.data() - text_.data()) + at.data, count};
      end = true;
      return HexFault::kNone;
    }
    for (std::size_t i = 0; i < count; ++i) image_->bytes[address + i] = data[i];
    noteRecord(line, at, type);
    return enterSegment(static_cast<std::uint16_t>(address), count);
  }

  // Only the last segment grows, and only while it stays within kHexSegmentBytes; any other
  // record opens a segment of its own.
  HexFault enterSegment(std::uint16_t address, std::uint8_t count) {
    if (image_->segmentCount > 0) {
      HexSegment& last = image_->segments[image_->segmentCount - 1];
      if (last.start + last.length == address && last.length + count <= kHexSegmentBytes) {
        last.length = static_cast<std::uint16_t>(last.length + count);
        return HexFault::kNone;
      }
    }
    if (image_->segmentCount == kHexSegmentCapacity) {
      // Said once: every later segment would say it again.
      const bool first = !tableFull_;
      tableFull_ = true;
      return first ? HexFault::kTooManySegments : HexFault::kNone;
    }
    image_->segments[image_->segmentCount++] = {address, count};
    return address >= kHexLoadLimit ? HexFault::kLoadAddressTooHigh : HexFault::kNone;
  }

  // Notes a record for the report, with its checksum when the line holds one.
  void noteRecord(std::string_view line, const Layout& at, std::uint8_t type) {
    if (report_ == nullptr) return;
    HexRecordNote record{lineNumber_, type, 0, 0, false, 0, 0};
    std::uint8_t high = 0, low = 0;
    if (readByte(line, at.count, record.count) != HexFault::kNone ||
        readByte(line, at.address, high) != HexFault::kNone ||
        readByte(line, at.address + 2, low) != HexFault::kNone) {
      report_->records.push_back(record);
      return;
    }
    record.address = static_cast<std::uint16_t>(high << 8 | low);
    unsigned sum = record.count + high + low + type;
    bool readable = true;
    for (std::size_t i = 0; i < record.count && readable; ++i) {
      std::uint8_t byte = 0;
      readable = readByte(line, at.data + 2 * i, byte) == HexFault::kNone;
      sum += byte;
    }
    std::size_t checksumAt = at.data + 2 * record.count;
    if (spaced_ && checksumAt < line.size() && line[checksumAt] == ' ') ++checksumAt;
    record.checksumPresent =
        readable && readByte(line, checksumAt, record.checksum) == HexFault::kNone;
    record.expected = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    report_->records.push_back(record);
  }

  // Keeps the first fault; true when reading goes on (only with a report).
  bool note(HexFault fault) {
    if (first_ == HexFault::kNone) first_ = fault;
    if (report_ == nullptr) return false;
    report_->faults.push_back({lineNumber_, fault});
    return true;
  }

  std::string_view text_;
  HexImage* image_;
  HexReport* report_;
  std::size_t position_ = 0;
  std::uint32_t lineNumber_ = 0;
  bool spaced_ = false;
  bool tableFull_ = false;
  HexFault first_ = HexFault::kNone;
  std::optional<HexDataField> firstData_;
};

}  // namespace

HexFault readIntelHex(std::string_view text, HexImage& image, HexReport* report) {
  return Reader(text, &image, report).run();
}

std::optional<HexDataField> findFirstDataRecord(std::string_view text) {
  Reader reader(text, nullptr, nullptr);
  if (reader.run() != HexFault::kNone) return std::nullopt;
  return reader.firstData();
}

const char* describeHexFault(HexFault fault) {
  switch (fault) {
    case HexFault::kNone:
      return "no fault";
    case HexFault::kLineTooLong:
      return "line longer than 256 characters";
    case HexFault::kUnterminatedLine:
      return "line not ended by CR LF within the text";
    case HexFault::kNoLineFeed:
      return "CR not followed by LF";
    case HexFault::kEmptyLine:
      return "empty line";
    case HexFault::kNoStartMark:
      return "line does not start with ':'";
    case HexFault::kShortRecord:
      return "line ends before its record does (byte count larger than the data on the line)";
    case HexFault::kNotHexadecimal:
      return "character other than a hexadecimal digit in a field";
    case HexFault::kBeyondAddressSpace:
      return "data runs past address 0xFFFF";
    case HexFault::kTooManySegments:
      return "more than 4096 segments";
    case HexFault::kLoadAddressTooHigh:
      return "segment starts at 0x2000 or above";
    case HexFault::kNoEndRecord:
      return "text ends without an end-of-file record";
  }
  return "unknown fault";
}

}  // namespace korax
