/*
 * Shifts configuration images into two FPGAs one bit at a time, as streams of 16-bit words on the
 * command or data port. Both loaders pulse reset twice, shift the image, then send four start-up
 * clocks, and each step runs only if the previous one succeeded. The two shift functions share one
 * chunking loop and differ in the words they make of a bit. The isolated load relies on logic
 * already running in the interface FPGA, so that one has to be loaded first.
 */
#include "bringup/logic_download.h"

#include <algorithm>
#include <array>

#include "protocol/board_words.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

constexpr int kBitsPerByte = 8;
constexpr int kResetPulses = 2;
constexpr int kStartupClocks = 4;
constexpr int32_t kInterfacePause = 5000;  // microseconds after each reset, release, start-up word
constexpr int32_t kIsolatedResetPause = 10000;
constexpr int32_t kIsolatedIdlePause = 1000;

// Shifts `bytes` to `port` chunk by chunk, the words of each chunk in one stream write, so that the
// word buffer stays fixed and small; `wordsOf` gives the words of one bit.
template <std::size_t WordsPerBit, typename WordsOf>
int32_t shiftChunks(DeviceRecord* record, int32_t port, std::span<const std::uint8_t> bytes,
                    WordsOf wordsOf) {
  // Sized for a full chunk: 32 bytes give 256 words at one word per bit and 512 at two. `wordsOf`
  // must return exactly WordsPerBit words, or `count` could run past the end.
  std::array<std::uint16_t, kImageChunkBytes * kBitsPerByte * WordsPerBit> words;
  while (!bytes.empty()) {
    // The last chunk may be shorter, and an empty span writes nothing and succeeds. Both image
    // sizes divide evenly: 8064 bytes make 252 chunks, 11904 make 372.
    const auto chunk = bytes.first(std::min(bytes.size(), kImageChunkBytes));
    bytes = bytes.subspan(chunk.size());
    std::size_t count = 0;
    for (const std::uint8_t byte : chunk) {
      // Bit 0 leaves first, so 0x05 goes out as 1, 0, 1 and then five zeros.
      for (int bit = 0; bit < kBitsPerByte; ++bit) {
        for (const std::uint16_t word : wordsOf(((byte >> bit) & 1) != 0)) words[count++] = word;
      }
    }
    const int32_t status =
        record->writeWords(record, port, static_cast<int32_t>(count), words.data());
    if (status != KORAX_SUCCESS) return status;
  }
  return KORAX_SUCCESS;
}

// Writes one word and pauses after it; no pause when the write fails.
int32_t writeAndPause(DeviceRecord* record, int32_t port, std::uint16_t word,
                      int32_t microseconds) {
  const int32_t status = writeRegister(record, port, word);
  if (status == KORAX_SUCCESS) sleepAtLeastMicroseconds(microseconds);
  return status;
}

}  // namespace

int32_t shiftCommandBits(DeviceRecord* record, std::uint16_t baseWord, std::uint16_t dataBit,
                         std::span<const std::uint8_t> bytes) {
  return shiftChunks<1>(record, record->commandPort, bytes, [=](bool one) {
    return std::array{static_cast<std::uint16_t>(one ? baseWord | dataBit : baseWord)};
  });
}

int32_t shiftDataBits(DeviceRecord* record, std::uint16_t dataBit, std::uint16_t clockBit,
                      std::span<const std::uint8_t> bytes) {
  return shiftChunks<2>(record, record->dataPort, bytes, [=](bool one) {
    const std::uint16_t word = one ? dataBit : 0;
    // The data level is written before the clock bit is raised and held while it is high; the next
    // bit's first word lowers the clock again. A 1 bit thus gives dataBit, then dataBit |
    // clockBit.
    return std::array{word, static_cast<std::uint16_t>(word | clockBit)};
  });
}

int32_t loadCommandImage(DeviceRecord* record, InterfaceImage image) {
  const int32_t port = record->commandPort;
  int32_t status = writeRegister(record, port, kBoardIdle);
  for (int i = 0; i < kResetPulses && status == KORAX_SUCCESS; ++i) {
    status = writeAndPause(record, port, kInterfaceReset, kInterfacePause);
    if (status == KORAX_SUCCESS)
      status = writeAndPause(record, port, kInterfaceRelease, kInterfacePause);
  }
  // Here the base word carries the clock constant, so each bit needs a single command word,
  // against two on the data port.
  if (status == KORAX_SUCCESS)
    status = shiftCommandBits(record, kInterfaceClock, kInterfaceData, image);
  for (int i = 0; i < kStartupClocks && status == KORAX_SUCCESS; ++i)
    status = writeAndPause(record, port, kInterfaceStartup, kInterfacePause);
  if (status != KORAX_SUCCESS) return status;
  // Reached only after all four start-up words succeeded; its status becomes the result of the
  // whole load.
  return writeRegister(record, port, kInterfaceRelease);
}

int32_t loadDataImage(DeviceRecord* record, IsolatedImage image) {
  const int32_t port = record->dataPort;
  int32_t status = KORAX_SUCCESS;
  for (int i = 0; i < kResetPulses && status == KORAX_SUCCESS; ++i) {
    status = writeAndPause(record, port, kIsolatedReset, kIsolatedResetPause);
    if (status == KORAX_SUCCESS)
      status = writeAndPause(record, port, kIsolatedIdle, kIsolatedIdlePause);
  }
  if (status == KORAX_SUCCESS) status = shiftDataBits(record, kIsolatedData, kIsolatedClock, image);
  // Clocks with the data line high let the isolated FPGA start up.
  if (status == KORAX_SUCCESS) status = writeRegister(record, port, kIsolatedData);
  for (int i = 0; i < kStartupClocks && status == KORAX_SUCCESS; ++i) {
    // The data bit stays set in both words, so only the clock toggles, and each round ends with it
    // low.
    status = writeRegister(record, port, kIsolatedData | kIsolatedClock);
    if (status == KORAX_SUCCESS) status = writeRegister(record, port, kIsolatedData);
  }
  return status;
}

}  // namespace korax
