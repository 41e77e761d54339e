/*
 * Turns the text of a range table into full scales and an interval unit, and builds the paths at
 * which such a file is looked for. readRangeTable() loads a file and hands its text to
 * parseRangeTable(), which feeds each line's words to a TableParser and has it check at the end
 * that nothing is lacking. A problem ends the parse with an exception, so a parsed table that is
 * returned has all its values.
 */
#include "tools/korax/range_table.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tools/korax/input_file.h"

namespace korax::cli {
namespace {

// A positive, finite number written whole in `word`, or nothing.
std::optional<double> positiveNumber(const std::string& word) {
  // strtod() sets errno on a range error but never clears it, so an older value would make a good
  // number fail.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  // "5V" stops at the V, 1e999 sets errno, and "inf" and "nan" parse but are not finite. The empty
  // word needs its own test, since its end is the terminator too.
  if (word.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

// Collects the table line by line; the seen flags tell a value that was given from a default and
// catch duplicates. It refers to the source's name, which must outlive it.
struct TableParser {
  const std::string& source;
  RangeTable table;
  std::array<bool, kRangeCodes> seen{};
  bool unitSeen = false;

  [[noreturn]] void fail(int line, const std::string& problem) const {
    throw std::runtime_error(source + " line " + std::to_string(line) + ": " + problem);
  }

  double valueOf(int line, const std::string& word, const char* what) const {
    if (const std::optional<double> value = positiveNumber(word)) return *value;
    fail(line, std::string(what) + " " + word + " is not a positive number");
  }

  void takeLine(int line, const std::vector<std::string>& words) {
    if (words[0] == "interval_unit" && words.size() == 2) {
      if (unitSeen) fail(line, "interval_unit given twice");
      table.intervalUnitSeconds = valueOf(line, words[1], "interval_unit");
      unitSeen = true;
    } else if (words[0] == "range" && words.size() == 3) {
      // Comparing the character itself refuses "01" and "+1", and keeps the index within the
      // arrays.
      if (words[1].size() != 1 || words[1][0] < '0' || words[1][0] > '3')
        fail(line, "range code " + words[1] + " is not 0, 1, 2 or 3");
      const auto code = static_cast<std::size_t>(words[1][0] - '0');
      if (seen[code]) fail(line, "range " + words[1] + " given twice");
      table.fullScaleVolts[code] = valueOf(line, words[2], "full scale");
      seen[code] = true;
    } else {
      fail(line, "expected \"interval_unit SECONDS\" or \"range CODE FULL_SCALE_VOLTS\"");
    }
  }

  void checkComplete(int lines) const {
    // The lowest missing code is named, with the number of the last line read, or 0 for an empty
    // text.
    for (int code = 0; code < kRangeCodes; ++code)
      if (!seen[static_cast<std::size_t>(code)])
        fail(lines, "no line for range " + std::to_string(code));
    if (!unitSeen) fail(lines, "no interval_unit line");
  }
};

}  // namespace

RangeTable virtualDeviceTable() {
  return {{10.0, 5.0, 2.5, 1.25}, 1e-6, "built in: the virtual device"};
}

RangeTable parseRangeTable(const std::string& text, const std::string& source) {
  TableParser parser{source, {}, {}, false};
  parser.table.source = source;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Without a '#', find() gives npos and substr() takes the whole line. Lines left without words
    // are skipped but still counted.
    std::istringstream wordsOfLine(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; wordsOfLine >> word;) words.push_back(word);
    if (!words.empty()) parser.takeLine(number, words);
  }
  parser.checkComplete(number);
  return parser.table;
}

RangeTable readRangeTable(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (const std::string problem = readFile(path.c_str(), bytes, kRangeTableLimit); !problem.empty())
    throw std::runtime_error(path + ": " + problem);
  return parseRangeTable(std::string(bytes.begin(), bytes.end()), path);
}

std::array<std::string, 2> rangeTablePaths(const std::string& folder, bool dravik,
                                           std::optional<std::uint32_t> serial) {
  const std::filesystem::path ranges = std::filesystem::path(folder) / "ranges";
  const std::string kind = dravik ? "dravik" : "pci";
  const std::string general = (ranges / (kind + ".conf")).string();
  // Without a serial number both entries are the same path; with 42 on a PCI card they are
  // pci-42.conf, then pci.conf.
  if (!serial) return {general, general};
  return {(ranges / (kind + "-" + std::to_string(*serial) + ".conf")).string(), general};
}

}  // namespace korax::cli
