// The data stages of requests 230 and 231, byte for byte.
#include "acquisition/setup_packets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korax {
namespace {

using ::testing::ElementsAreArray;

// Cuts the packet's storage down to its stated length, so a wrong length shows up as extra or
// absent bytes, while storage past the end is not compared.
std::vector<std::uint8_t> bytesOf(const ControlPacket& packet) {
  return {packet.bytes.begin(), packet.bytes.begin() + packet.length};
}

// The words have distinct low bytes, so a swapped pair would be noticed. They open both packets
// low byte first: 0x1234 becomes 34 12.
constexpr PacketWords kWords = {0x1234, 0x2019, 0x4007, 0x200D};

// `sent` counts the entries that are packed, while `length` sizes the packet. With 0 sent and a
// length of 5 the packet still takes 8 + 2 x 5 = 18 bytes.
struct SetupCase {
  const char* name;
  std::vector<std::int32_t> entries;
  std::int32_t sent;
  std::int32_t length;
  std::vector<std::uint8_t> expected;
};

class SetupPacketTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupPacketTest, PacksTheHeadAndTheEntriesSent) {
  const SetupCase& c = GetParam();
  const ControlPacket packet = setupPacket(kWords, {c.entries.data(), c.sent, c.length});
  EXPECT_THAT(bytesOf(packet), ElementsAreArray(c.expected));
  // The length helper must agree with the packer for the same sequence length. A negative length
  // counts as 0 in both, which leaves the 8 bytes of the head.
  EXPECT_EQ(packet.length, setupPacketLength(c.length));
}

const std::vector<std::uint8_t> kHead = {0x34, 0x12, 0x19, 0x20, 0x07, 0x40, 0x0D, 0x20};

std::vector<std::uint8_t> head(std::vector<std::uint8_t> rest) {
  std::vector<std::uint8_t> bytes = kHead;
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// The largest case has 27 entries of two bytes after the head: 8 + 54 = 62 bytes.
INSTANTIATE_TEST_SUITE_P(
    Packets, SetupPacketTest,
    ::testing::Values(
        // An unchanged sequence of five: no entries packed, room for them all the same.
        SetupCase{"Unchanged", {1, 2, 3, 4, 5}, 0, 5, head(std::vector<std::uint8_t>(10, 0))},
        // Only the low 16 bits of an entry go out.
        SetupCase{
            "Sent", {0x12345678, 0x3800, -1}, 3, 3, head({0x78, 0x56, 0x00, 0x38, 0xFF, 0xFF})},
        SetupCase{"NoSequence", {}, 0, 0, head({})},
        SetupCase{"NegativeLength", {}, 0, -4, head({})},
        SetupCase{"Largest", std::vector<std::int32_t>(27, 0x0101), 27, 27,
                  head(std::vector<std::uint8_t>(54, 0x01))}),
    [](const auto& param) { return std::string(param.param.name); });

// After the head come one byte for each count, the two state words, the entries sent, the outputs,
// and last the zeroed room for entries not sent.
struct SmallRunCase {
  const char* name;
  std::vector<std::int32_t> entries;
  std::int32_t sent;
  std::int32_t length;
  std::vector<std::uint16_t> outputs;
  std::int32_t outputCount;
  std::int32_t inputCount;
  std::vector<std::uint8_t> expected;
};

class SmallRunPacketTest : public ::testing::TestWithParam<SmallRunCase> {};

TEST_P(SmallRunPacketTest, PacksCountsStatesEntriesAndOutputs) {
  const SmallRunCase& c = GetParam();
  // The block takes a pointer to the outputs held by the test parameter, which outlives the
  // packet. The two states differ in both bytes, so a swap of states or of bytes would show.
  const SmallRunBlock run{c.outputCount, c.inputCount, 0x108, 0x084, c.outputs.data()};
  const ControlPacket packet = smallRunPacket(kWords, run, {c.entries.data(), c.sent, c.length});
  EXPECT_THAT(bytesOf(packet), ElementsAreArray(c.expected));
  // The self-test case gives 8 + 2 + 4 + 2 + 4 = 20 bytes. Negative counts are packed as 0 and add
  // nothing to the length.
  EXPECT_EQ(packet.length, smallRunPacketLength(c.length, c.outputCount));
}

INSTANTIATE_TEST_SUITE_P(
    Packets, SmallRunPacketTest,
    ::testing::Values(
        // The self-test: one entry, two outputs, two inputs.
        SmallRunCase{"SelfTest",
                     {0x3800},
                     1,
                     1,
                     {0x2000, 0x4000},
                     2,
                     2,
                     head({2, 2, 0x08, 0x01, 0x84, 0x00, 0x00, 0x38, 0x00, 0x20, 0x00, 0x40})},
        // A cached sequence: the outputs follow the states, the room for the entries trails.
        SmallRunCase{"CachedSequence",
                     {0x3800},
                     0,
                     1,
                     {0x2000, 0x4000},
                     2,
                     2,
                     head({2, 2, 0x08, 0x01, 0x84, 0x00, 0x00, 0x20, 0x00, 0x40, 0, 0})},
        SmallRunCase{"InputsOnly", {}, 0, 0, {}, 0, 31, head({0, 31, 0x08, 0x01, 0x84, 0x00})},
        SmallRunCase{"NegativeCounts", {}, 0, -1, {}, -3, -2, head({0, 0, 0x08, 0x01, 0x84, 0x00})},
        SmallRunCase{"Largest",
                     {0x0102, 0x0304},
                     2,
                     2,
                     std::vector<std::uint16_t>(22, 0xBEEF),
                     22,
                     0,
                     [] {
                       std::vector<std::uint8_t> bytes =
                           head({22, 0, 0x08, 0x01, 0x84, 0x00, 0x02, 0x01, 0x04, 0x03});
                       // Each output goes out low byte first, and the 22 of them bring the packet
                       // to 8 + 6 + 4 + 44 = 62 bytes.
                       for (int i = 0; i < 22; ++i) bytes.insert(bytes.end(), {0xEF, 0xBE});
                       return bytes;
                     }()}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korax
