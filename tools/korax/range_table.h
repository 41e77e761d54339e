// What a device's range codes and interval mean: the full scale of each range code, in volts (an
// input on a range of full scale F spans -F to +F over the codes -32768 to 32767), and the unit of
// the interval register, in seconds. Both belong to the device, not to the library, so the tool
// takes them from a table: the virtual device's is built in; a real device's is a text file in
// the configuration folder, or the file --range-table names:
//
//   # KORAX range table
//   interval_unit 1e-6    # seconds per count of the interval register
//   range 0 10            # range code 0: -10 V to +10 V
//   range 1 5
//   range 2 2.5
//   range 3 1.25
//
// Without a table the tool keeps codes and frames and says so.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korax::cli {

inline constexpr int kRangeCodes = 4;
inline constexpr std::size_t kRangeTableLimit = 64u << 10;  // a table file is a few lines

struct RangeTable {
  std::array<double, kRangeCodes> fullScaleVolts{};
  double intervalUnitSeconds = 0;
  std::string source;  // where the table came from, for the sidecar and messages

  double voltsPerCode(std::int32_t rangeCode) const {
    return fullScaleVolts[static_cast<std::size_t>(rangeCode)] / 32768.0;
  }
};

// The virtual device's table: range code r scales its signal by 2^r, so code 0 is +-10 V and each
// next code halves it; its interval counts microseconds.
RangeTable virtualDeviceTable();

// The table in `text`; throws std::runtime_error naming `source`, the line and the problem.
RangeTable parseRangeTable(const std::string& text, const std::string& source);

// Reads and parses the table file `path`; throws std::runtime_error naming it and the problem.
RangeTable readRangeTable(const std::string& path);

// The files a device's table is looked for in, most particular first: FOLDER/ranges/KIND-SERIAL
// .conf, then FOLDER/ranges/KIND.conf, KIND being "pci" or "dravik". No serial number: the
// second only.
std::array<std::string, 2> rangeTablePaths(const std::string& folder, bool dravik,
                                           std::optional<std::uint32_t> serial);

}  // namespace korax::cli
