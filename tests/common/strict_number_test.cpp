// The strict number reader: what a person may type, and every way a typo must be refused.
#include "common/strict_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace korax {
namespace {

// One text with the answer expected for it; nullopt means that the text must be refused.
template <typename T>
struct Case {
  std::string_view text;
  std::optional<T> value;
};

// T has to be named by the caller, because it cannot be deduced from nested braces. A failing text
// is printed in quotes so that a leading or trailing space can be seen.
template <typename T>
void expectAll(std::initializer_list<Case<T>> cases) {
  for (const Case<T>& c : cases) EXPECT_EQ(readNumber<T>(c.text), c.value) << '"' << c.text << '"';
}

// Read as octal, "0300" would give 192 and "010" would give 8. The sixteen-digit hexadecimal 16
// shows that leading zeros do not count against a 32-bit target: the value is limited, not the
// number of digits.
TEST(StrictNumber, ReadsDecimalAndHexadecimalAndNeverOctal) {
  expectAll<std::uint32_t>({{"0", 0},
                            {"300", 300},
                            {"0300", 300},  // a leading zero is decimal
                            {"010", 10},
                            {"0123", 123},
                            {"00", 0},
                            {"0x300", 0x300},
                            {"0X3e0", 0x3E0},
                            {"0x0000000000000010", 16},
                            {"4294967295", 0xFFFFFFFF},
                            {"0xFFFFFFFF", 0xFFFFFFFF}});
}

// The whole text must be the number. strtoul would skip the space in " 5", accept "+5" and wrap
// "-5" to a large value; here each of them is refused, and so is "-0", although zero itself would
// fit.
TEST(StrictNumber, RefusesTyposSignsAndSpaceInAnUnsignedValue) {
  expectAll<std::uint32_t>({{"", std::nullopt},
                            {"x", std::nullopt},
                            {"0x", std::nullopt},
                            {"0xg", std::nullopt},
                            {"0x6000g", std::nullopt},
                            {"12a", std::nullopt},
                            {"0b1", std::nullopt},
                            {" 5", std::nullopt},
                            {"5 ", std::nullopt},
                            {"5\n", std::nullopt},
                            {"+5", std::nullopt},
                            {"-5", std::nullopt},
                            {"-0", std::nullopt},
                            {"0x-5", std::nullopt},
                            {"1.5", std::nullopt},
                            {"1e3", std::nullopt},
                            {"1,000", std::nullopt},
                            {"0x 5", std::nullopt}});
}

TEST(StrictNumber, ChecksTheRangeOfTheTargetType) {
  // One past the maximum is refused, not wrapped: 256 must not become 0 in eight bits.
  expectAll<std::uint8_t>({{"255", 255}, {"256", std::nullopt}, {"0x100", std::nullopt}});
  expectAll<std::uint32_t>({{"4294967296", std::nullopt}, {"0x100000000", std::nullopt}});
  // 18446744073709551616 is 2 to the power 64, one more than the widest type holds, so the
  // overflow has to be noticed while the digits are being added up.
  expectAll<std::uint64_t>({{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
                            {"18446744073709551616", std::nullopt},
                            {"0x10000000000000000", std::nullopt},
                            {"99999999999999999999999", std::nullopt}});
}

// The minus comes before any 0x prefix. The minimum has a magnitude one larger than the maximum,
// so "-2147483648" is valid while "2147483648" is not; reading a positive value first and negating
// it would lose the minimum.
TEST(StrictNumber, TakesOneLeadingMinusForASignedValue) {
  expectAll<std::int32_t>({{"-1", -1},
                           {"-0", 0},
                           {"-0x10", -16},
                           {"-2147483648", std::numeric_limits<std::int32_t>::min()},
                           {"2147483647", std::numeric_limits<std::int32_t>::max()},
                           {"-2147483649", std::nullopt},
                           {"2147483648", std::nullopt},
                           {"0x100000000", std::nullopt},
                           {"--1", std::nullopt},
                           {"-", std::nullopt},
                           {"- 1", std::nullopt},
                           {"1-", std::nullopt},
                           {"0x-1", std::nullopt}});
  // The magnitude of the last text is 2 to the power 64, which would wrap to 0 in 64 bits and then
  // pass as zero.
  expectAll<std::int64_t>({{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                           {"-9223372036854775809", std::nullopt},
                           {"9223372036854775808", std::nullopt},
                           {"-18446744073709551616", std::nullopt}});
}

// Both ends of the range are included: 9 passes for 0 to 9, and 10 does not.
TEST(StrictNumber, ChecksAnExplicitRange) {
  EXPECT_EQ(readNumber<int>("9", 0, 9), 9);
  EXPECT_EQ(readNumber<int>("10", 0, 9), std::nullopt);
  EXPECT_EQ(readNumber<int>("-1", 0, 9), std::nullopt);
  // This range takes a 32-bit value written as signed or unsigned. 0xFFFFFFFF stays 4294967295 and
  // does not turn into -1.
  EXPECT_EQ(readNumber<std::int64_t>("0xFFFFFFFF", INT32_MIN, UINT32_MAX), 0xFFFFFFFF);
  EXPECT_EQ(readNumber<std::int64_t>("-0x80000000", INT32_MIN, UINT32_MAX), INT32_MIN);
  EXPECT_EQ(readNumber<std::int64_t>("0x100000000", INT32_MIN, UINT32_MAX), std::nullopt);
  EXPECT_EQ(readNumber<std::uint16_t>("0x3E0", 0x100, 0xFFF0), 0x3E0);
  // 0xFFF1 fits the 16-bit type, so only the explicit upper limit refuses it.
  EXPECT_EQ(readNumber<std::uint16_t>("0xFFF1", 0x100, 0xFFF0), std::nullopt);
  EXPECT_EQ(readNumber<std::uint16_t>("0xFF", 0x100, 0xFFF0), std::nullopt);
}

static_assert(readNumber<int>("0x7f") == 127, "usable in constant expressions");

}  // namespace
}  // namespace korax
