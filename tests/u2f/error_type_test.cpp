// GetErrorType: the description pieces and the capacity accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korax.h"

namespace {

constexpr const char* kOpenError =
    "Device - Oskel; Type - Open; GN - 0; LN - 0; Loc - User layer; Rel - U2F";

struct Case {
  ErrorCode code;
  uint32_t capacity;
  std::string text;  // the bytes in front of the zero fill (unterminated when it fills capacity)
  int32_t result;
};

// Calls GetErrorType on a buffer with guard bytes behind `capacity` and checks that exactly the
// capacity was written: the text, then zero bytes.
void expectDescription(const Case& c) {
  constexpr char kGuard = '\x5A';
  std::vector<char> buffer(c.capacity + 16, kGuard);
  EXPECT_EQ(GetErrorType(c.code, c.capacity, buffer.data()), c.result);
  ASSERT_LE(c.text.size(), c.capacity);
  EXPECT_EQ(std::string(buffer.data(), c.text.size()), c.text);
  for (std::size_t i = c.text.size(); i < c.capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;
  for (std::size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << i;
}

class ErrorTypeCapacity : public ::testing::TestWithParam<Case> {};

TEST_P(ErrorTypeCapacity, WritesWithinCapacityAndAccountsEachPiece) {
  expectDescription(GetParam());
}

const std::string kFull = kOpenError;
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTypeCapacity,
    ::testing::Values(
        Case{0, 8, "Success", 0}, Case{0, 7, "Success", -1}, Case{0, 3, "Suc", -1},
        Case{0x7FFFFFFF, 64, "Success", 0},
        // 72 characters need 84 bytes for result 0 (every piece costs its length plus one).
        Case{0x89100000, 200, kFull, 0}, Case{0x89100000, 84, kFull, 0},
        Case{0x89100000, 83, kFull, -1}, Case{0x89100000, 81, kFull.substr(0, 70), -1},
        Case{0x89100000, 80, kFull.substr(0, 69), -1},
        // After the first piece only: with 10 bytes terminated, with fewer cut and unterminated.
        Case{0x89100000, 11, "Device - O", -1}, Case{0x89100000, 10, "Device - ", -1},
        Case{0x89100000, 9, "Device - ", -1}, Case{0x89100000, 8, "Device -", -1},
        Case{0x89100000, 7, "Device ", -1}, Case{0x89100000, 0, "", -1}));

TEST(ErrorType, DescribesEveryField) {
  const Case cases[] = {
      {0xFFFFFFFF, 128,
       "Device - Unknown; Type - Unknown; GN - F; LN - F; Loc - Unknown; Rel - Unknown", 0},
      {0x80000000, 128,
       "Device - Oskel; Type - Version; GN - 0; LN - 0; Loc - User layer; Rel - User layer", 0},
      {0x89b20000, 128, "Device - Oskel; Type - Read; GN - 2; LN - 0; Loc - User layer; Rel - U2F",
       0},
      {0xC1D2100B, 128,
       "Device - Lumis/Korax/Tavrin; Type - Wrong State; GN - 2; LN - B; Loc - Tests; Rel - Kernel "
       "layer",
       0},
      {0xEA3A2000, 128,
       "Device - Unknown; Type - Power / Timeout; GN - A; LN - 0; Loc - Unknown; Rel - LCA", 0},
      // Bits 4 to 11 are not shown.
      {0x89100FF0, 128, kOpenError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    expectDescription(c);
  }
}

TEST(ErrorType, NullTextIsRefusedWithoutWriting) {
  EXPECT_EQ(GetErrorType(0x89100000, 84, nullptr), -1);
  EXPECT_EQ(GetErrorType(0, 8, nullptr), -1);
}

}  // namespace
