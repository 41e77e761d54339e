// Writing the words that leave the device stopped and idle (kShutdownWords). Closing sends them;
// initialization sends them before it reloads the logic. The constant is never written: a caller
// that needs the words as a buffer takes a copy.
#pragma once

#include <array>
#include <cstdint>

#include "api/device_record.h"
#include "protocol/command_words.h"

namespace korax {

// Writes the words to the command port from a copy. The Dravik's bulk write hands its data to the
// driver as the call's second buffer, and Wine refuses a read-only one there (last error 1784),
// where the constant lives.
inline int32_t writeShutdownWords(DeviceRecord* record) {
  std::array<std::uint16_t, kShutdownWords.size()> words = kShutdownWords;
  return record->writeWords(record, record->commandPort, static_cast<int32_t>(words.size()),
                            words.data());
}

}  // namespace korax
