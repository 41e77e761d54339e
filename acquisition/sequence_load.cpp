// The sequencer's instruction list: cached in the record, sent in one request to the Dravik when
// short, else word by word through the data latch.
#include <algorithm>
#include <array>

#include "acquisition/acquisition_setup.h"
#include "acquisition/command_words.h"
#include "acquisition/data_latch.h"
#include "api/c_boundary.h"
#include "common/little_endian.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// Request 215 carries the sequence in a data stage below 64 bytes: at most 31 entries.
constexpr int32_t kLargestSequenceRequest = (kShortTransferBytes - 1) / 2;

// Packs each entry as two bytes into a stack buffer with room for kLargestSequenceRequest entries
// and checks nothing itself, so the caller must keep `length` between 0 and that limit. The value
// tells the device how many entries follow.
int32_t sendSequenceRequest(DeviceRecord* record, int32_t length, const int32_t* entries) {
  std::array<std::uint8_t, 2 * kLargestSequenceRequest> data{};
  for (int32_t i = 0; i < length; ++i)
    storeLittleEndian16(data.data() + 2 * i, static_cast<std::uint16_t>(entries[i]));
  setVendorRequest(record, kRequestSequence, Direction::kOut);
  setVendorValue(record, static_cast<std::uint16_t>(length));
  setVendorIndex(record, stopWord(*record));
  return sendDravikRequest(record, data.data(), static_cast<std::uint32_t>(2 * length));
}

// The length between two stops, then each entry through the data latch and the store word.
int32_t sendSequenceWords(DeviceRecord* record, int32_t length, const int32_t* entries) {
  // Each step runs only while the status is still success, so a failed stop keeps the length from
  // being written, and the first failed entry ends the loop with its own status.
  int32_t status = stopAcquisition(record);
  if (status == KORAX_SUCCESS) status = writeSequenceLength(record, static_cast<uint32_t>(length));
  if (status == KORAX_SUCCESS) status = stopAcquisition(record);
  for (int32_t i = 0; i < length && status == KORAX_SUCCESS; ++i) {
    status = writeDataLatch(record, static_cast<std::uint32_t>(entries[i]));
    if (status == KORAX_SUCCESS) status = writeCommandWhenReady(record, kSequenceStore);
  }
  return status;
}

}  // namespace

// The length is compared first, so the cache is read only as far as it was filled. With length 0
// on both sides the range is empty, the answer is true and `entries` may be null.
bool sequenceIsCached(const DeviceRecord* record, int32_t length, const int32_t* entries) {
  return length == record->sequenceLength &&
         std::equal(entries, entries + length, record->sequenceCache,
                    [](int32_t entry, std::uint32_t cached) {
                      // All 32 bits are compared, though the single request sends only the low 16:
                      // entries 1 and 65537 count as different here.
                      return static_cast<std::uint32_t>(entry) == cached;
                    });
}

// Copies without a bound of its own: `length` must lie between 0 and kSequenceCapacity, which
// setSequence checks before it calls.
void cacheSequence(DeviceRecord* record, int32_t length, const int32_t* entries) {
  record->sequenceLength = length;
  std::transform(entries, entries + length, record->sequenceCache,
                 [](int32_t entry) { return static_cast<std::uint32_t>(entry); });
}

int32_t setSequence(DeviceRecord* record, int32_t length, const int32_t* entries) {
  // Refused before the cache or the device is touched. A null `entries` is accepted with length 0,
  // since nothing is read from it then.
  if (length < 0 || length > kSequenceCapacity || (length > 0 && entries == nullptr))
    return KORAX_ERROR_WRITE_LENGTH;
  if (sequenceIsCached(record, length, entries)) return KORAX_SUCCESS;
  cacheSequence(record, length, entries);
  // Cleared for both routes below, so a caller that needs an interval has to set it after the
  // sequence, as setupStepByStep does.
  record->samplingInterval = 0;
  // 31 entries fill 62 bytes and still fit; 32 would need 64, so they go word by word on USB too.
  if (record->isUsb == 1 && length <= kLargestSequenceRequest)
    return sendSequenceRequest(record, length, entries);
  return sendSequenceWords(record, length, entries);
}

}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_SetSequence(DeviceRecord* record, int32_t length,
                                               const int32_t* entries) {
  return deviceCall(record, [&] { return setSequence(record, length, entries); });
}
