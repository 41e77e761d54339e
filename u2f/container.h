// The steps of reading a U2F container: file header, chunk headers, chunk data, skips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "korax.h"
#include "u2f/lz_file.h"

namespace korax::u2f {

inline constexpr std::size_t kFileHeaderBytes = 16;
inline constexpr std::size_t kChunkHeaderBytes = 36;

// Reads the 16-byte file header and checks its checksum (read file or checksum error).
ErrorCode readFileHeader(LzFile& file, U2FFileHeader& header);
// Reads a 36-byte chunk header and checks its checksum; a size with bit 31 set is a chunk error,
// since the chunk can neither be read nor skipped.
ErrorCode readChunkHeader(LzFile& file, U2FChunkHeader& header);
// Skips the chunk's data, pad bytes and data checksum.
void skipChunkBody(LzFile& file, const U2FChunkHeader& header);

// Receives the data of a chunk block by block, in order; false stops the read with a memory error.
using DataSink = std::function<bool(const std::uint8_t* bytes, std::size_t length)>;
// Reads the chunk's data, pad bytes and data checksum, handing the data to `sink` as it comes (also
// the bytes before a short read) and checking the checksum at the end. An empty sink only checks.
ErrorCode readChunkBody(LzFile& file, const U2FChunkHeader& header, const DataSink& sink);

}  // namespace korax::u2f
