/*
 * Sends a value as a series of command words, one nibble each from the lowest up; both writers
 * share one loop and differ only in base word and nibble count.
 */
#include "acquisition/data_latch.h"

#include "acquisition/command_words.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

int32_t writeNibbles(DeviceRecord* record, std::uint16_t base, int nibbles, std::uint32_t value) {
  for (int k = 0; k < nibbles; ++k) {
    // A failure ends the series with the earlier nibbles already sent.
    const int32_t status = writeCommandWhenReady(record, nibbleWord(base, k, value));
    if (status != KORAX_SUCCESS) return status;
  }
  return KORAX_SUCCESS;
}

}  // namespace

// 0x1234 goes out as 0x2044, 0x2053, 0x2062, 0x2071.
int32_t writeDataLatch(DeviceRecord* record, std::uint32_t value) {
  return writeNibbles(record, kDataLatchBase, kLatchNibbles, value);
}

int32_t writeSequenceLength(DeviceRecord* record, std::uint32_t length) {
  return writeNibbles(record, kSequenceLengthBase, kSequenceLengthNibbles, length);
}

}  // namespace korax
