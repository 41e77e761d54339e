// korax hex check FILE: reads a USB firmware text as KORAX_LoadUSB does and tells what it holds:
// each record with its load address, the segments the download would write, every fault with its
// line, and record checksums that do not match (the device never checked them, so they do not make
// the text fail). No device is needed.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bringup/intel_hex.h"
#include "tools/korax/commands.h"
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

int runHexCheck(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (const std::string problem = readFile(path, bytes, kHexTextLimit); !problem.empty())
    return fail(std::string("cannot read ") + path + ": " + problem);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto image = std::make_unique<HexImage>();
  HexReport report;
  const HexFault first = readIntelHex(text, *image, &report);

  std::printf("file\t%s\nbytes\t%zu\nlayout\t%s\n", path, text.size(),
              report.spaced ? "spaced" : "compact");
  printRecords(report);
  printSegments(*image);
  const std::size_t mismatches = printChecksumMismatches(report);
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
