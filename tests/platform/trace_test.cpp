/*
 * Pins the exact text that driver operations are logged as: describe functions turn a control code
 * or write with its raw buffers into one line, withFailure appends an error, and Trace stores the
 * lines while folding repeats.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "protocol/driver_codes.h"

namespace korax::platform {
namespace {

TEST(Trace, CollapsesRunsOfIdenticalLines) {
  Trace trace;
  trace.add("select 4");
  for (int i = 0; i < 3; ++i) trace.add("read 4: 1 word");
  trace.add("select 0");
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{"select 4", "read 4: 1 word x 3", "select 0"}));
  // Folding shortens the listing but not the count: 1 + 3 + 1 operations stand in three lines.
  EXPECT_EQ(trace.operations(), 5u);  // each repeat is an operation of its own
  trace.clear();
  trace.add("select 4");
  EXPECT_EQ(trace.operations(), 1u);
}

// Multi-byte request fields are little-endian, so the final bytes 0x50, 0x43 give index 0x4350,
// which is 17232. The inbound length comes from the output size argument, 2.
TEST(Trace, DescribesVendorRequestsAndBulkTransfers) {
  const std::uint8_t in237[10] = {1, 2, 0, 0, 237, 0, 2, 0, 0, 0};
  const std::uint8_t out208[10] = {0, 2, 0, 0, 208, 0, 0, 0, 0x50, 0x43};
  const std::uint32_t pipe = 1;
  EXPECT_EQ(describeControl(kUsbVendorRequest, in237, 10, nullptr, 2, 0),
            "vendor in 237 value=2 index=0 length=2");
  EXPECT_EQ(describeControl(kUsbVendorRequest, out208, 10, nullptr, 0, 0),
            "vendor out 208 value=0 index=17232");
  const std::uint16_t words[3] = {0x2000, 0x4000, 0x1000};
  EXPECT_EQ(describeControl(kUsbBulkWrite, &pipe, 4, words, 6, 0),
            "bulk-write pipe 1: 6 bytes [2000 4000 1000]");
  EXPECT_EQ(describeControl(kPciReserve, nullptr, 0, nullptr, 0, 0), "reserve");
}

TEST(Trace, ShowsShortWordRunsInFullAndLongOnesAbbreviated) {
  const std::uint16_t shutdown[4] = {0x2000, 0x4000, 0x1000, 0x8000};
  EXPECT_EQ(describeFileWrite(0, shutdown, 8), "write 0: 2000 4000 1000 8000");
  std::uint16_t many[20] = {};
  // Forty bytes are 20 words; the first eight are printed, then the total.
  EXPECT_EQ(describeFileWrite(4, many, 40),
            "write 4: 0000 0000 0000 0000 0000 0000 0000 0000 ... (20 words)");
  EXPECT_EQ(withFailure("reserve", false, 170), "reserve -> fail 170");
}

}  // namespace
}  // namespace korax::platform
