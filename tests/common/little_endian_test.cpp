// Little-endian fields: byte order, every byte's high bit, and unaligned places in a buffer.
#include "common/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace korax {
namespace {

TEST(LittleEndian, StoresAndLoadsEachWidthLeastSignificantByteFirst) {
  // Eleven bytes are just enough for the widest store below: offset 3 plus 8 bytes ends at index
  // 10.
  std::array<std::uint8_t, 11> bytes{};
  // Both bytes of 0x80FE have their high bit set, which would expose a sign extension when they
  // are joined again.
  storeLittleEndian16(bytes.data() + 1, 0x80FE);
  EXPECT_EQ((std::array<std::uint8_t, 3>{bytes[0], bytes[1], bytes[2]}),
            (std::array<std::uint8_t, 3>{0x00, 0xFE, 0x80}));
  EXPECT_EQ(loadLittleEndian16(bytes.data() + 1), 0x80FE);

  storeLittleEndian32(bytes.data() + 3, 0x89B2'00FF);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[6], 0x89);
  EXPECT_EQ(loadLittleEndian32(bytes.data() + 3), 0x89B2'00FFu);

  // Overwrites the 32-bit field from the same odd offset; byte 2 still holds the 0x80 of the first
  // store.
  storeLittleEndian64(bytes.data() + 3, 0xF123'4567'89AB'CDEFull);
  EXPECT_EQ(bytes[3], 0xEF);
  EXPECT_EQ(bytes[10], 0xF1);
  EXPECT_EQ(loadLittleEndian64(bytes.data() + 3), 0xF123'4567'89AB'CDEFull);
  EXPECT_EQ(bytes[2], 0x80);  // the neighbours stay as they were
}

// The array is initialized so that the function can also run at compile time.
constexpr std::uint32_t roundTrip(std::uint32_t value) {
  std::uint8_t bytes[4] = {};
  storeLittleEndian32(bytes, value);
  return loadLittleEndian32(bytes);
}
static_assert(roundTrip(0xFFFFFFFF) == 0xFFFFFFFF, "usable in constant expressions");

}  // namespace
}  // namespace korax
