// GetInfoU2F: the catalogue tables, the "not defined" texts and the bounded copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korax.h"

namespace {

// Checks GetInfoU2F both as a lookup and as a bounded write into caller memory. A row pairs the
// three lookup arguments with the text and result they must give; info makes the call and turns
// the buffer into a string, and one parameterised test body runs over two tables, one of entries
// that exist and one of entries that don't. The plain tests after them call the function directly,
// because they vary the capacity, pass a null buffer or compare only the result.
struct Case {
  uint32_t idType;
  uint32_t product;
  int32_t code;
  std::string text;
  ErrorCode result;
};

// The search for the zero byte stops at the end of the array, so a text filling all 128 bytes
// without a terminator would give a 128-character string, not a read past the buffer.
std::string info(const Case& c, ErrorCode& result) {
  char text[128];
  result = GetInfoU2F(c.idType, c.product, c.code, sizeof text, text);
  return std::string(text, std::find(text, text + sizeof text, '\0'));
}

class Catalogue : public ::testing::TestWithParam<Case> {};

// A failed lookup must still write its message, so the text is compared for error rows too.
TEST_P(Catalogue, GivesTheTextAndResult) {
  ErrorCode result = 0;
  EXPECT_EQ(info(GetParam(), result), GetParam().text);
  EXPECT_EQ(result, GetParam().result);
}

constexpr ErrorCode kOk = KORAX_U2F_SUCCESS;
constexpr ErrorCode kUndefined = KORAX_U2F_PARAMETER_ERROR;

// The error code needs its cast because 0x89b30000 is above INT32_MAX and braces reject that
// narrowing.
INSTANTIATE_TEST_SUITE_P(
    Found, Catalogue,
    ::testing::Values(
        Case{0, 0, 0, "KORAX", kOk}, Case{0, 0, 3, "Lumis", kOk},
        Case{1, 0, 0x10000, "Dravik Standard code", kOk},
        Case{1, 1, 0x401, "Oskel Standard Unsigned pipeline", kOk},
        Case{1, 2, 0x300, "Tavrin Standard Rack Interface", kOk},
        Case{1, 3, 0x10000, "Pargo Standard code", kOk},
        Case{2, 0, 2, "Dravik Microprocessor", kOk}, Case{2, 1, 4, "Oskel FPGA 4", kOk},
        Case{2, 3, 2, "Pargo Microprocessor", kOk}, Case{3, 0, 0x10004, "Xilinx FPGA XCS30XL", kOk},
        Case{4, 0, 0x3, "48 MHz", kOk}, Case{5, 0, 0x20002, "Memory: 3.3V TTL 1Mx16", kOk},
        Case{6, 0, 0x10001, "Fast algorithm speed", kOk},
        Case{7, 0, static_cast<int32_t>(0x89b30000u), "Chunk error", kOk},
        // Chip and speed do not depend on the product.
        Case{3, 99, 0x2, "Cypress FX2LP", kOk}, Case{4, 0xFFFFFFFF, 0x10002, "XILINX -3", kOk}));

// Rejected IDs appear as signed decimals: 0x10005 reads 65541 and product 0xFFFFFFFF reads -1.
// Error codes appear as upper-case hex without leading zeros, so 0xabc reads 0xABC. With product 7
// and code 0x300 the message names the product, not the function.
INSTANTIATE_TEST_SUITE_P(
    NotDefined, Catalogue,
    ::testing::Values(
        Case{0, 0, 4, "This product (4) is not defined", kUndefined},
        Case{0, 0, -5, "This product (-5) is not defined", kUndefined},
        Case{1, 7, 0x300, "This product (7) is not defined", kUndefined},
        Case{2, 0xFFFFFFFF, 0, "This product (-1) is not defined", kUndefined},
        Case{1, 0, 0x10005, "This function (65541) for KORAX is not defined", kUndefined},
        Case{1, 1, 0x10000, "This function (65536) for Oskel is not defined", kUndefined},
        Case{1, 2, 0, "This function (0) for Tavrin is not defined", kUndefined},
        Case{1, 3, -1, "This function (-1) for Lumis is not defined", kUndefined},
        Case{2, 0, 3, "This device (3) for KORAX is not defined", kUndefined},
        Case{2, 1, 5, "This device (5) for Oskel is not defined", kUndefined},
        Case{2, 2, 3, "This device (3) for Tavrin is not defined", kUndefined},
        Case{2, 3, 0, "This device (0) for Lumis is not defined", kUndefined},
        Case{3, 5, 0x10005, "This device (65541) is not defined", kUndefined},
        Case{4, 0, INT32_MIN, "This speed (-2147483648) is not defined", kUndefined},
        Case{5, 0, 0x30004, "This memory (196612) is not defined", kUndefined},
        Case{6, 0, 2, "This algorithm (2) is not defined", kUndefined},
        Case{7, 0, static_cast<int32_t>(0x89b40000u), "This error (0x89B40000) is not defined",
             kUndefined},
        Case{7, 0, -1, "This error (0xFFFFFFFF) is not defined", kUndefined},
        Case{7, 0, 0xabc, "This error (0xABC) is not defined", kUndefined},
        Case{8, 0, 0, "This type of ID (8) is not defined", kUndefined},
        Case{0xFFFFFFFF, 0, 0, "This type of ID (-1) is not defined", kUndefined}));

TEST(Catalogue, EveryErrorCodeOfTheLibraryHasItsText) {
  // The list is kept by hand, so a new error code is covered only once it is added here.
  const ErrorCode codes[] = {KORAX_U2F_SUCCESS,         KORAX_U2F_VERSION_ERROR,
                             KORAX_U2F_PRODUCT_ERROR,   KORAX_U2F_OPEN_FILE_ERROR,
                             KORAX_U2F_MEMORY_ERROR,    KORAX_U2F_PARAMETER_ERROR,
                             KORAX_U2F_READ_FILE_ERROR, KORAX_U2F_SEEK_FILE_ERROR,
                             KORAX_U2F_CHECKSUM_ERROR,  KORAX_U2F_CHUNK_ERROR};
  for (const ErrorCode code : codes) {
    char text[128];
    EXPECT_EQ(GetInfoU2F(KORAX_U2F_ID_ERROR, 0, static_cast<int32_t>(code), sizeof text, text), kOk)
        << std::hex << code << " " << text;
  }
}

// The copy writes exactly min(capacity, 128) bytes: the text, cut and unterminated when it does
// not fit, then zero bytes.
TEST(Catalogue, CopiesMinOfCapacityAnd128BytesZeroFilled) {
  struct CopyCase {
    uint32_t capacity;
    std::string text;
  };
  const std::string full = "KORAX 256K Samples CMOS Interface";
  // The full text has 33 characters. Capacity 10 cuts it to "KORAX 256K", 33 holds it without a
  // terminator, 34 adds one zero byte, and 200 is limited to 128 bytes, 33 of text and 95 zeros.
  for (const CopyCase& c : {CopyCase{10, full.substr(0, 10)}, CopyCase{33, full},
                            CopyCase{34, full}, CopyCase{200, full}, CopyCase{0, ""}}) {
    SCOPED_TRACE(c.capacity);
    // 300 bytes leave room behind the largest capacity, so a write beyond the limit changes an 'x'
    // inside the buffer and is noticed.
    std::vector<char> buffer(300, 'x');
    EXPECT_EQ(GetInfoU2F(1, 0, 0x300, c.capacity, buffer.data()), kOk);
    const std::size_t written = std::min<std::size_t>(c.capacity, 128);
    // The length is passed explicitly because a cut text has no terminator.
    EXPECT_EQ(std::string(buffer.data(), c.text.size()), c.text);
    for (std::size_t i = c.text.size(); i < written; ++i) ASSERT_EQ(buffer[i], '\0') << i;
    for (std::size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'x') << i;
  }
}

TEST(Catalogue, UnwritableTextIsAMemoryError) {
  EXPECT_EQ(GetInfoU2F(0, 0, 0, 16, nullptr), KORAX_U2F_MEMORY_ERROR);
  // Nothing to write: no fault, the lookup result stands.
  EXPECT_EQ(GetInfoU2F(0, 0, 0, 0, nullptr), kOk);
  // Capacity 0 does not hide a failed lookup: the undefined product still gives the parameter
  // error.
  EXPECT_EQ(GetInfoU2F(0, 0, 9, 0, nullptr), kUndefined);
}

}  // namespace
