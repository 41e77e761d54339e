/*
 * Pins down how a status code becomes text in the caller's buffer, and the fixed size of the
 * device record; none of it needs an open device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korax.h"

namespace {

struct StatusCase {
  int32_t code;
  int32_t size;
  const char* text;
  int32_t result;
};

class StatusTextTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTest, CopiesTheMessageCutToTheBuffer) {
  const StatusCase& c = GetParam();
  char buffer[128];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(KORAX_GetStatusText(nullptr, c.code, buffer, c.size), c.result);
  EXPECT_STREQ(buffer, c.text);
  // The '#' fill shows that the copy neither runs over nor pads the rest of the buffer with zeros.
  EXPECT_EQ(buffer[std::strlen(c.text) + 1], '#') << "wrote past the terminator";
}

constexpr const char* kUnknown = "Unknown driver status value. Internal error.";

// The size counts the terminator: 5 leaves room for "Succ". A code without a message, such as 15
// or 37, gets the text of code 25 and returns 25, while 25 itself returns 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, StatusTextTest,
    ::testing::Values(StatusCase{0, 8, "Success", 0}, StatusCase{0, 5, "Succ", 0},
                      StatusCase{0, 1, "", 0}, StatusCase{15, 128, kUnknown, 25},
                      StatusCase{25, 128, kUnknown, 0}, StatusCase{-1, 128, kUnknown, 25},
                      StatusCase{37, 128, kUnknown, 25}, StatusCase{38, 128, kUnknown, 25},
                      StatusCase{1000, 128, kUnknown, 25},
                      StatusCase{29, 128, "This Driver does not support multiple KORAX's.", 0},
                      StatusCase{35, 128, "Dravik communication error", 0},
                      StatusCase{36, 128, "Dravik board not found", 0},
                      StatusCase{36, 7, "Dravik", 0}));

TEST(StatusText, SizeZeroLeavesTheBufferUntouched) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  // The buffer has no terminator, so it is compared by length.
  EXPECT_EQ(KORAX_GetStatusText(nullptr, 0, buffer, 0), 0);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(KORAX_GetStatusText(nullptr, 0, buffer, -5), 0);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST(StatusText, EveryCodeFrom0To36ButFifteenHasItsOwnMessage) {
  for (int32_t code = 0; code <= 36; ++code) {
    char buffer[128];
    EXPECT_EQ(KORAX_GetStatusText(nullptr, code, buffer, sizeof buffer), code == 15 ? 25 : 0)
        << code;
  }
}

TEST(StructureSize, Is16500BeforeAnyDeviceIsOpened) {
  EXPECT_EQ(KORAX_GetStructureSize(), 16500);
}

}  // namespace
