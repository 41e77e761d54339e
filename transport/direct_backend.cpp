/*
 * Moves words directly between memory and an I/O port, using neither the record nor a driver.
 */
#include "transport/backends.h"

namespace korax {

int32_t directWriteWords(DeviceRecord*, int32_t port, int32_t count, const uint16_t* words) {
  // Halving runBytes turns a negative count into 0 words.
  platform::active().portWriteWords(static_cast<std::uint16_t>(port), words, runBytes(count) / 2);
  return KORAX_SUCCESS;
}

int32_t directReadWords(DeviceRecord*, int32_t port, int32_t count, uint16_t* words) {
  platform::active().portReadWords(static_cast<std::uint16_t>(port), words, runBytes(count) / 2);
  return KORAX_SUCCESS;
}

}  // namespace korax
