// The firmware text reader: both layouts, the segment table, and every fault of the text.
#include "bringup/intel_hex.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hex_text.h"

namespace korax::testing {
namespace {

using Segments = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// Each test gets its own image. Within one test, successive reads share it, and the tests expect
// only the latest text's segments in the table.
class IntelHex : public ::testing::Test {
 protected:
  // Without a report the caller gets just the returned fault; with one, the reader also lists
  // faults and records by line.
  HexFault read(std::string_view text, HexReport* report = nullptr) {
    return readIntelHex(text, *image_, report);
  }
  // Copies only the first segmentCount entries, in table order, so a comparison checks the number
  // and order of the segments too.
  Segments segments() const {
    Segments result;
    for (std::uint32_t i = 0; i < image_->segmentCount; ++i)
      result.emplace_back(image_->segments[i].start, image_->segments[i].length);
    return result;
  }
  // The braces hold two pointers, which select the vector's range constructor. address + count
  // must stay inside the image's byte array.
  std::vector<std::uint8_t> bytes(std::uint16_t address, std::size_t count) const {
    return {image_->bytes + address, image_->bytes + address + count};
  }

  std::unique_ptr<HexImage> image_ = std::make_unique<HexImage>();
};

// The same five bytes at 0x0010 in every layout and case: 01 A2 B3 C4, then FF.
TEST_F(IntelHex, ReadsBothLayoutsInEitherCase) {
  const std::string texts[] = {
      ":0400100001A2B3C4C4\r\n:01001400FFEC\r\n:00000001FF\r\n",
      ":0400100001a2b3c4c4\r\n:01001400ffec\r\n:00000001ff\r\n",
      ": 04 0010 00 01A2B3C4 C4\r\n: 01 0014 00 FF EC\r\n: 00 0000 01 FF\r\n",
      ": 04 0010 00 01a2B3c4 c4\r\n: 01 0014 00 fF ec\r\n: 00 0000 01 FF\r\n",
      // Characters after the data are not read, checksum or not.
      ":0400100001A2B3C4 ; comment\r\n:01001400FF\r\n:00000001\r\n",
      // From the first spaced line on, the spaced positions hold.
      ":0400100001A2B3C4C4\r\n: 01 0014 00 FF EC\r\n: 00 0000 01 FF\r\n",
  };
  // All texts go into the same image, so a segment left over from the previous round would show up
  // as an extra entry.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_EQ(read(text), HexFault::kNone);
    // The first record ends at 0x0010 + 4 = 0x0014, where the second begins; the two therefore
    // form one segment of 5 bytes.
    EXPECT_EQ(segments(), (Segments{{0x0010, 5}}));
    EXPECT_EQ(bytes(0x0010, 5), (std::vector<std::uint8_t>{0x01, 0xA2, 0xB3, 0xC4, 0xFF}));
  }
}

// One case: records to write out as text, and the table the reader must build from them.
struct Merging {
  const char* name;
  std::vector<std::pair<std::uint16_t, std::size_t>> records;  // address, byte count
  Segments segments;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from IntelHex.
class SegmentTable : public IntelHex, public ::testing::WithParamInterface<Merging> {};

TEST_P(SegmentTable, ExtendsOnlyTheLastSegmentUpTo4096Bytes) {
  std::string text;
  for (const auto& [address, count] : GetParam().records) text += dataRecord(address, count);
  ASSERT_EQ(read(text + endRecord()), HexFault::kNone);
  EXPECT_EQ(segments(), GetParam().segments);
  // The bytes are checked by record address, independent of how the segments were cut. A record of
  // count 0 checks nothing here.
  for (const auto& [address, count] : GetParam().records)
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_EQ(image_->bytes[address + i], patternByte(address + i)) << address + i;
}

// Makes 16-byte records end to end from address 0. Addresses are 16 bits wide, so they repeat
// after 4096 records.
std::vector<std::pair<std::uint16_t, std::size_t>> contiguous(std::size_t records) {
  std::vector<std::pair<std::uint16_t, std::size_t>> result;
  for (std::size_t i = 0; i < records; ++i) result.emplace_back(i * 16, 16);
  return result;
}

// For FullAt4096, 256 records of 16 bytes fill the first segment and record 257, at 0x1000, opens
// the next. In ContinuesAnEarlierSegment the record at 0x0010 adjoins the first segment, but the
// last one is at 0x0100, so it gets its own entry. RunsOver0x2000 shows that a segment begun below
// 0x2000 may grow past it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentTable,
    ::testing::Values(Merging{"ContinuesTheLast", {{0x0000, 16}, {0x0010, 16}}, {{0x0000, 32}}},
                      Merging{"Gap", {{0x0000, 16}, {0x0020, 16}}, {{0x0000, 16}, {0x0020, 16}}},
                      Merging{"FullAt4096", contiguous(257), {{0x0000, 4096}, {0x1000, 16}}},
                      Merging{"ContinuesAnEarlierSegment",
                              {{0x0000, 16}, {0x0100, 16}, {0x0010, 16}},
                              {{0x0000, 16}, {0x0100, 16}, {0x0010, 16}}},
                      Merging{"RunsOver0x2000", {{0x1FF0, 16}, {0x2000, 16}}, {{0x1FF0, 32}}},
                      Merging{"FromAnEmptyRecord", {{0x0040, 0}, {0x0040, 16}}, {{0x0040, 16}}}),
    [](const auto& param) { return std::string(param.param.name); });

// Every alternating record opens a segment of its own, so this fills the table exactly; the
// Segment4097 case below adds one more.
TEST_F(IntelHex, HoldsUpTo4096Segments) {
  ASSERT_EQ(read(alternatingRecords(4096) + endRecord()), HexFault::kNone);
  EXPECT_EQ(image_->segmentCount, 4096u);
}

// Applied, the type 02 record would move the data by 0x1000 * 16 bytes and the type 04 record
// would set the upper address half. Ignored, they leave the data at 0x0000 and 0x0004, and they do
// not stop the second record from extending the first's segment.
TEST_F(IntelHex, IgnoresExtendedSegmentAndUnknownRecordTypes) {
  const std::string text = ":020000021000EC\r\n" + dataRecord(0x0000, 4) +
                           ":0400000300001000E9\r\n:02000004FFFFFC\r\n:0400000500000000F7\r\n"
                           ":00000FFFF1\r\n" +
                           dataRecord(0x0004, 4) + endRecord();
  ASSERT_EQ(read(text), HexFault::kNone);
  EXPECT_EQ(segments(), (Segments{{0x0000, 8}}));
}

// Each line after the end record would be a fault if read: a segment starting at 0x3000, a line
// without its colon, and an empty line.
TEST_F(IntelHex, ReadsNothingAfterTheEndRecord) {
  const std::string text =
      dataRecord(0x0000, 16) + endRecord() + dataRecord(0x3000, 16) + "garbage\r\n\r\n";
  ASSERT_EQ(read(text), HexFault::kNone);
  EXPECT_EQ(segments(), (Segments{{0x0000, 16}}));
}

// The first data record's bytes, found where the reader finds them: data byte i at offset + 2i.
TEST(FirstDataRecord, IsFoundInEitherLayoutAfterOtherRecords) {
  // 15 characters plus CR LF, hence the 17 added to the offsets of the cases that start with it.
  const std::string segment = ":020000021000EC\r\n";
  // Compact data starts after the colon, 2 count, 4 address and 2 type digits: 1 + 2 + 4 + 2 = 9.
  // The spaced layout has four blanks more, giving 13. In "fault first" the bad digit is in the
  // data record itself, and even then no field is returned.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::pair<std::size_t, std::uint8_t>> field;  // offset, byte count
  } cases[] = {
      {"compact", ":0400100001A2B3C4C4\r\n:00000001FF\r\n", {{9, 4}}},
      {"spaced", ": 04 0010 00 01A2B3C4 C4\r\n: 00 0000 01 FF\r\n", {{13, 4}}},
      {"after an extended segment record", segment + ":0200100001A24B\r\n", {{17 + 9, 2}}},
      // Spaced from the second line on: the data record is read in the spaced layout.
      {"spaced after compact", segment + ": 05 0010 00 01A2B3C4D5 00\r\n", {{17 + 13, 5}}},
      {"end record first", ":00000001FF\r\n" + dataRecord(0x0000, 16), std::nullopt},
      {"fault first", segment + ":0200100001G24B\r\n:00000001FF\r\n", std::nullopt},
      {"no record", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HexDataField> field = findFirstDataRecord(c.text);
    // Must stop the test on a mismatch: below, c.field is dereferenced on the strength of field
    // alone.
    ASSERT_EQ(field.has_value(), c.field.has_value());
    if (!field) continue;
    EXPECT_EQ(field->offset, c.field->first);
    EXPECT_EQ(field->count, c.field->second);
  }
}

TEST_F(IntelHex, WantsTheLastCrLfInsideTheText) {
  const std::string text = dataRecord(0x0000, 16) + endRecord();
  EXPECT_EQ(read(text), HexFault::kNone);
  // The cut characters are still in memory behind the view, so this passes only if the reader
  // keeps to the view's size.
  EXPECT_EQ(read(std::string_view(text).substr(0, text.size() - 1)), HexFault::kUnterminatedLine);
  EXPECT_EQ(read(std::string_view(text).substr(0, text.size() - 2)), HexFault::kUnterminatedLine);
}

// Lines count from 1. For a missing end record the line is the one where it was still awaited: 2
// after one data record, 1 for an empty text.
struct Faulty {
  const char* name;
  std::string text;
  HexFault fault;
  std::uint32_t line;
};

class TextFaults : public IntelHex, public ::testing::WithParamInterface<Faulty> {};

// The returned fault must be the same with and without a report. Only the first entry is compared,
// as later lines of a text may add their own.
TEST_P(TextFaults, AreFoundWithTheirLine) {
  EXPECT_EQ(read(GetParam().text), GetParam().fault);
  HexReport report;
  EXPECT_EQ(read(GetParam().text, &report), GetParam().fault);
  ASSERT_FALSE(report.faults.empty());
  EXPECT_EQ(report.faults[0].line, GetParam().line);
  EXPECT_EQ(report.faults[0].fault, GetParam().fault);
}

// A data record padded after its data to `characters` before the CR.
std::string lineOf(std::size_t characters) {
  std::string line = dataRecord(0x0000, 16);
  // Inserts before the CR LF, which is not counted. `characters` must be at least the record's own
  // length, since the unsigned subtraction would wrap.
  line.insert(line.size() - 2, characters - (line.size() - 2), ' ');
  return line;
}

// Has to stay above the instantiation that uses it: objects at namespace scope are initialized in
// order of definition within a file.
const std::string kData = dataRecord(0x0000, 16);
const std::string kEnd = endRecord();

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFaults,
    ::testing::Values(
        Faulty{"NoEndRecord", kData, HexFault::kNoEndRecord, 2},
        Faulty{"EmptyText", "", HexFault::kNoEndRecord, 1},
        Faulty{"MissingLineFeed", ":00000001FF\r:00000001FF\r\n", HexFault::kNoLineFeed, 1},
        Faulty{"LineFeedsOnly", ":0100000011EE\n:00000001FF\n", HexFault::kUnterminatedLine, 1},
        Faulty{"LineOf257", kData + lineOf(257) + kEnd, HexFault::kLineTooLong, 2},
        Faulty{"EmptyLine", kData + "\r\n" + kEnd, HexFault::kEmptyLine, 2},
        Faulty{"NoStartMark", kData + "00000001FF\r\n", HexFault::kNoStartMark, 2},
        Faulty{"CountBeyondTheLine", ":10000000AABBCC\r\n" + kEnd, HexFault::kShortRecord, 1},
        Faulty{"CountBeyondTheSpacedLine", ": 03 0000 00 AABB\r\n" + kEnd, HexFault::kShortRecord,
               1},
        Faulty{"NoRecordType", ":000000\r\n" + kEnd, HexFault::kShortRecord, 1},
        Faulty{"LetterInData", ":0200000011G1EC\r\n" + kEnd, HexFault::kNotHexadecimal, 1},
        Faulty{"NibbleAboveNine", ":04000000452:01002E\r\n" + kEnd, HexFault::kNotHexadecimal, 1},
        Faulty{"LetterInAddress", ":02000G001122EC\r\n" + kEnd, HexFault::kNotHexadecimal, 1},
        Faulty{"SignInCount", ":+2000000112200\r\n" + kEnd, HexFault::kNotHexadecimal, 1},
        Faulty{"LetterInType", ":0000000X\r\n" + kEnd, HexFault::kNotHexadecimal, 1},
        Faulty{"PastTheAddressSpace", ":02FFFF00AABB00\r\n" + kEnd, HexFault::kBeyondAddressSpace,
               1},
        Faulty{"EndsAt0xFFFF", ":01FFFF00AA00\r\n" + kEnd, HexFault::kLoadAddressTooHigh, 1},
        Faulty{"SegmentAt0x2000", kData + dataRecord(0x2000, 1) + kEnd,
               HexFault::kLoadAddressTooHigh, 2},
        Faulty{"Segment4097", alternatingRecords(4097) + kEnd, HexFault::kTooManySegments, 4097}),
    [](const auto& param) { return std::string(param.param.name); });

// The longest line accepted, CR LF not counted; LineOf257 above is the first one refused.
TEST_F(IntelHex, ALineOf256CharactersIsRead) {
  HexReport report;
  EXPECT_EQ(read(lineOf(256) + kEnd, &report), HexFault::kNone);
  EXPECT_TRUE(report.faults.empty());
}

TEST_F(IntelHex, ReportsEveryFaultAndEveryChecksumWithItsLine) {
  const std::string text = kData +                     // 1
                           ":0100100011EE\r\n" +       // 2: checksum 0xDE expected
                           ":01002000G1\r\n" +         // 3
                           "\r\n" +                    // 4
                           ":10003000AA\r\n" +         // 5
                           ":0100400011AE\r" +         // 6: a CR without LF
                           ":0100500011\r\n" +         // 7: no checksum
                           alternatingRecords(4098) +  // 8 to 4105: segment 4097 on line 4102
                           kEnd;
  HexReport report;
  EXPECT_EQ(read(text, &report), HexFault::kNotHexadecimal);
  const std::vector<std::pair<std::uint32_t, HexFault>> expected = {
      {3, HexFault::kNotHexadecimal},
      {4, HexFault::kEmptyLine},
      {5, HexFault::kShortRecord},
      {6, HexFault::kNoLineFeed},
      {4102, HexFault::kTooManySegments}};
  std::vector<std::pair<std::uint32_t, HexFault>> faults;
  for (const HexFaultNote& note : report.faults) faults.emplace_back(note.line, note.fault);
  EXPECT_EQ(faults, expected);

  ASSERT_GE(report.records.size(), 2u);
  EXPECT_EQ(report.records[0].line, 1u);
  EXPECT_TRUE(report.records[0].checksumPresent);
  EXPECT_EQ(report.records[0].checksum, report.records[0].expected);
  EXPECT_EQ(report.records[1].line, 2u);
  EXPECT_EQ(report.records[1].address, 0x0010);
  EXPECT_EQ(report.records[1].checksum, 0xEE);
  // 01 + 00 + 10 + 00 + 11 = 0x22, and 0x100 - 0x22 = 0xDE. The mismatch is noted with the record
  // and is not among the faults.
  EXPECT_EQ(report.records[1].expected, 0xDE);
  EXPECT_EQ(report.records[2].line, 7u);
  EXPECT_FALSE(report.records[2].checksumPresent);
  EXPECT_EQ(report.records.back().type, 1);
  // 7 lines and 4098 alternating records precede the end record, which is listed like the data
  // records.
  EXPECT_EQ(report.records.back().line, 4106u);
}

}  // namespace
}  // namespace korax::testing
