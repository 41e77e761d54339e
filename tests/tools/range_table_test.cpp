// A device's range table: what a lab writes in a text file, read exactly, and every slip named
// with its line.
#include "tools/korax/range_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korax::cli {
namespace {

TEST(RangeTable, ReadsCodesAndUnitInAnyOrderWithComments) {
  const RangeTable table = parseRangeTable(
      "# lab 3's card\n\nrange 3 0.5\t# the smallest\n  range 0 10\nrange 2 1\nrange 1 5\n"
      "interval_unit 2.5e-7\n",
      "lab3.conf");
  // Volts are indexed by range code, not by order in the file, which lists codes 3, 0, 2, 1.
  EXPECT_EQ(table.fullScaleVolts, (std::array<double, 4>{10, 5, 1, 0.5}));
  EXPECT_EQ(table.intervalUnitSeconds, 2.5e-7);
  // One code step is the full scale over 32768, so code 1 with its 5 V gives 5.0 / 32768.
  EXPECT_EQ(table.voltsPerCode(1), 5.0 / 32768);
  EXPECT_EQ(table.source, "lab3.conf");
}

TEST(RangeTable, NamesTheLineAndTheProblem) {
  const std::string whole =
      "interval_unit 1e-6\nrange 0 10\nrange 1 5\nrange 2 2.5\nrange 3 1.25\n";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"range 4 1\n", "t line 1: range code 4 is not 0, 1, 2 or 3"},
      {"range 0 -10\n", "t line 1: full scale -10 is not a positive number"},
      {"range 0 10V\n", "t line 1: full scale 10V is not a positive number"},
      {"range 0 nan\n", "t line 1: full scale nan is not a positive number"},
      {"interval_unit 0\n", "t line 1: interval_unit 0 is not a positive number"},
      {"\nrange 0\n",
       "t line 2: expected \"interval_unit SECONDS\" or \"range CODE "
       "FULL_SCALE_VOLTS\""},
      {whole + "range 2 1\n", "t line 6: range 2 given twice"},
      {"interval_unit 1e-6\nrange 0 10\nrange 1 5\nrange 3 1\n", "t line 4: no line for range 2"},
      {"range 0 10\nrange 1 5\nrange 2 2.5\nrange 3 1.25\n", "t line 4: no interval_unit line"},
  };
  for (const auto& c : cases) {
    try {
      parseRangeTable(c.text, "t");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // The base text passes by itself, so the "given twice" case above fails because of its appended
  // line.
  EXPECT_NO_THROW(parseRangeTable(whole, "t"));
}

TEST(RangeTable, IsLookedForBySerialNumberThenByKind) {
  EXPECT_EQ(rangeTablePaths("/c", true, 1234),
            (std::array<std::string, 2>{"/c/ranges/dravik-1234.conf", "/c/ranges/dravik.conf"}));
  // Without a serial number the file for the kind moves up to the first place.
  EXPECT_EQ(rangeTablePaths("/c", false, std::nullopt)[0], "/c/ranges/pci.conf");
}

}  // namespace
}  // namespace korax::cli
