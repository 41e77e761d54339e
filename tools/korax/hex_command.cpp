// korax hex check FILE: reads a USB firmware text as KORAX_LoadUSB does and tells what it holds:
// each record with its load address, the segments the download would write, every fault with its
// line, and record checksums that do not match (the device never checked them, so they do not make
// the text fail), and warnings about what loads other than it seems: address records without
// effect, records after the end record, overlapping segments. No device is needed.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bringup/intel_hex.h"
#include "tools/korax/commands.h"
#include "tools/korax/hex_line_ends.h"
#include "tools/korax/input_file.h"

namespace korax::cli {
namespace {

const char* checksumState(const HexRecordNote& record) {
  if (!record.checksumPresent) return "none";
  return record.checksum == record.expected ? "ok" : "bad";
}

void printRecords(const HexReport& report) {
  std::printf("record\tline\ttype\taddress\tbytes\tchecksum\n");
  for (const HexRecordNote& record : report.records)
    std::printf("\t%u\t%u\t0x%04X\t%u\t%s\n", record.line, record.type, record.address,
                record.count, checksumState(record));
}

void printSegments(const HexImage& image) {
  std::printf("segment\tstart\tlength\tlast\n");
  for (std::uint32_t i = 0; i < image.segmentCount; ++i) {
    const HexSegment& segment = image.segments[i];
    std::printf("%u\t0x%04X\t%u\t", i, segment.start, segment.length);
    if (segment.length == 0)
      std::printf("-\n");
    else
      std::printf("0x%04X\n", segment.start + segment.length - 1u);
  }
}

// Checksums are reported, never enforced: returns how many do not match.
std::size_t printChecksumMismatches(const HexReport& report) {
  std::size_t mismatches = 0;
  for (const HexRecordNote& record : report.records) {
    if (!record.checksumPresent || record.checksum == record.expected) continue;
    std::printf("checksum\tline %u\tfound 0x%02X, expected 0x%02X (not enforced)\n", record.line,
                record.checksum, record.expected);
    ++mismatches;
  }
  return mismatches;
}

// Records of a type other than data and end of file (extended segment or linear address) are read
// without effect: the data after them still loads at its own 16-bit address.
void warnAddressRecords(const HexReport& report) {
  for (const HexRecordNote& record : report.records)
    if (record.type > 1)
      std::printf(
          "warning\tline %u\trecord type %u (%s) has no effect: the data records load at "
          "their own 16-bit addresses\n",
          record.line, record.type,
          record.type == 2 || record.type == 4 ? "an extended address" : "ignored");
}

// The reader stops at the end record: anything after it is never read, let alone loaded.
void warnAfterEnd(const HexReport& report, std::string_view text) {
  const auto end = std::find_if(report.records.begin(), report.records.end(),
                                [](const HexRecordNote& record) { return record.type == 1; });
  if (end == report.records.end()) return;
  std::size_t next = 0;  // where the line after the end record starts
  for (std::uint32_t line = 1; line <= end->line; ++line) {
    const std::size_t lf = text.find('\n', next);
    if (lf == std::string_view::npos) return;
    next = lf + 1;
  }
  if (text.find(':', next) == std::string_view::npos) return;
  std::printf("warning\tline %u\trecords follow the end record and are never read\n",
              end->line + 1);
}

// Two segments over the same addresses: the image keeps the later bytes, and both segments send
// them, so the earlier record's bytes never reach the device.
void warnOverlaps(const HexImage& image) {
  std::vector<HexSegment> segments(image.segments, image.segments + image.segmentCount);
  std::stable_sort(segments.begin(), segments.end(),
                   [](const HexSegment& a, const HexSegment& b) { return a.start < b.start; });
  std::uint32_t reach = 0;  // one past the highest address covered so far
  for (const HexSegment& segment : segments) {
    if (segment.length > 0 && segment.start < reach)
      std::printf(
          "warning\t0x%04X-0x%04X\tsegments overlap: the later record's bytes are sent "
          "for both\n",
          segment.start, std::min<std::uint32_t>(reach, segment.start + segment.length) - 1u);
    reach = std::max<std::uint32_t>(reach, segment.start + segment.length);
  }
}

int runHexCheck(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (const std::string problem = readFile(path, bytes, kHexTextLimit); !problem.empty())
    return fail(std::string("cannot read ") + path + ": " + problem);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto image = std::make_unique<HexImage>();
  HexReport report;
  const HexFault first = readIntelHex(text, *image, &report);
  // The usual cause of a refused text comes first, with its fix.
  if (const std::string problem = lineEndProblem(path, text); !problem.empty()) fail(problem);

  std::printf("file\t%s\nbytes\t%zu\nlayout\t%s\n", path, text.size(),
              report.spaced ? "spaced" : "compact");
  printRecords(report);
  printSegments(*image);
  const std::size_t mismatches = printChecksumMismatches(report);
  warnAddressRecords(report);
  warnAfterEnd(report, text);
  warnOverlaps(*image);
  for (const HexFaultNote& fault : report.faults)
    std::printf("fault\tline %u\t%s\n", fault.line, describeHexFault(fault.fault));
  if (first != HexFault::kNone) {
    std::printf("result\trefused: %zu fault(s); KORAX_LoadUSB returns 13 and sends nothing\n",
                report.faults.size());
    return 1;
  }
  std::printf("result\tloadable: %u segment(s)%s\n", image->segmentCount,
              mismatches > 0 ? ", with checksum mismatches" : "");
  return 0;
}

}  // namespace

void addHexCommand(CLI::App& korax, int& exitCode) {
  CLI::App* hex = korax.add_subcommand("hex", "USB firmware texts (Intel HEX)");
  hex->require_subcommand(1);
  CLI::App* check = hex->add_subcommand(
      "check",
      "read a USB firmware text as KORAX_LoadUSB does: records, segments, every fault with its "
      "line, checksums that do not match; no device needed");
  auto path = std::make_shared<std::string>();
  check->add_option("FILE", *path, "the Intel HEX file")->required();
  check->callback([path, &exitCode] { exitCode = runHexCheck(path->c_str()); });
}

}  // namespace korax::cli
