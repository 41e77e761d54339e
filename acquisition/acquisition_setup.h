// The acquisition set-up operations behind the exported functions, for the operations that combine
// them (the combined set-up, the small run, initialization). Each takes an open record and returns
// a status; the exported functions add only the C boundary.
#pragma once

#include <cstdint>

#include "api/device_record.h"

namespace korax {

// The acquisition reset: the device's FIFO logic and the host's FIFO counts. Nothing is sent while
// the record says the FIFO is still reset; the record changes only once the device took the reset.
int32_t initializeAcquisition(DeviceRecord* record);
// Stops a running acquisition; the record (FIFO counts included) is left as it is.
int32_t stopAcquisition(DeviceRecord* record);

// Loads `length` (0 to 4096) sequencer words, of which the low 16 bits reach the device. An
// unchanged sequence (all 32 bits of each entry compared) is not sent again; a new one is cached,
// and the interval cache cleared, before it is sent. A length out of range, or entries missing for
// a length above 0, gives 28 and changes nothing.
int32_t setSequence(DeviceRecord* record, int32_t length, const int32_t* entries);
// The sequence cache: whether `entries` equal the sequence last sent, and storing them as it.
bool sequenceIsCached(const DeviceRecord* record, int32_t length, const int32_t* entries);
void cacheSequence(DeviceRecord* record, int32_t length, const int32_t* entries);

// Sends the interval (low 16 bits) and, when the mode changed, the configuration word; nothing when
// both equal the values last applied. The caches are updated before sending.
int32_t setSamplingInterval(DeviceRecord* record, int32_t interval, int32_t samplingMode);

// Range codes of the eight analog inputs (two bits each; null gives 28).
int32_t setRange(DeviceRecord* record, const int32_t* ranges);
int32_t setExternalTriggerMode(DeviceRecord* record, int32_t first, int32_t second);
// Stores both flags, writes the configuration word, then the stop word (a running acquisition
// stops).
int32_t setDigitalInputMode(DeviceRecord* record, int32_t inputModeConfig,
                            int32_t inputModeControl);
int32_t setBank(DeviceRecord* record, int32_t bank);
// Bank 1, the shift word, bank 0.
int32_t setDacShift(DeviceRecord* record, int32_t shift);

}  // namespace korax
