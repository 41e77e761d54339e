// korax u2f list FILE: the header and one row per chunk with its key fields, their catalogue
// texts, the size and the state of both checksums.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/u2f_texts.h"
#include "u2f/container.h"

namespace korax::cli {
namespace {

// Turns the result of a header or body read into the word shown in a checksum column. "short" is
// the fallback: it stands for a read error, but also for any code other than the three tested
// here.
const char* stateOf(ErrorCode result) {
  return result == KORAX_U2F_SUCCESS          ? "ok"
         : result == KORAX_U2F_CHECKSUM_ERROR ? "bad"
         : result == KORAX_U2F_CHUNK_ERROR    ? "size"
                                              : "short";
}

void printHeader(const char* path, const U2FFileHeader& header) {
  std::printf("file\t%s\nstamp\t0x%08X\nproduct\t%d\t%s\nchunks\t%u\n", path,
              static_cast<unsigned>(header.fileStamp), header.product,
              catalogueText(KORAX_U2F_ID_PRODUCT, 0, header.product).c_str(), header.chunkCount);
  std::printf(
      "index\tfunction\tversion\tdevice\tchip\tspeed\tmemory\tsize\talgorithm\theader\tdata"
      "\tfunction text\tdevice text\tchip text\tspeed text\tmemory text\talgorithm text\n");
}

// Prints one row in the column order that printHeader names, so the two must change together. The
// states come in as words because the caller may have no data result: it passes "-" when the data
// was never read.
void printChunk(std::uint32_t index, std::int32_t product, const U2FChunkHeader& chunk,
                const char* headerState, const char* dataState) {
  const auto product32 = static_cast<std::uint32_t>(product);
  std::printf("%u\t0x%08X\t0x%08X\t0x%08X\t0x%08X\t0x%08X\t0x%08X\t%d\t0x%08X\t%s\t%s", index,
              static_cast<unsigned>(chunk.function), static_cast<unsigned>(chunk.version),
              static_cast<unsigned>(chunk.device), static_cast<unsigned>(chunk.chip),
              static_cast<unsigned>(chunk.speed), static_cast<unsigned>(chunk.memory), chunk.size,
              static_cast<unsigned>(chunk.algorithm), headerState, dataState);
  // Only function and device texts depend on the product; the other catalogues are asked with
  // product 0.
  const std::string texts[] = {catalogueText(KORAX_U2F_ID_FUNCTION, product32, chunk.function),
                               catalogueText(KORAX_U2F_ID_DEVICE, product32, chunk.device),
                               catalogueText(KORAX_U2F_ID_CHIP, 0, chunk.chip),
                               catalogueText(KORAX_U2F_ID_SPEED, 0, chunk.speed),
                               catalogueText(KORAX_U2F_ID_MEMORY, 0, chunk.memory),
                               catalogueText(KORAX_U2F_ID_ALGORITHM, 0, chunk.algorithm)};
  for (const std::string& text : texts) std::printf("\t%s", text.c_str());
  std::printf("\n");
}

// Walks the container front to back through one open file: file header, then header and body of
// each chunk in turn. Nothing seeks in between, so each read has to start where the previous one
// ended.
int runU2FList(const char* path) {
  u2f::ContainerFile file(path);
  if (!file.open()) return failOn(path, KORAX_U2F_OPEN_FILE_ERROR);
  const std::string where = std::string(path) + ": ";
  U2FFileHeader header{};
  if (const ErrorCode error = u2f::readFileHeader(file, header))
    return failWith(where + "file header", error);
  printHeader(path, header);
  // Damaged data is listed and the walk goes on; the first damage is the result.
  ErrorCode firstDamage = KORAX_U2F_SUCCESS;
  std::string firstDamaged;
  for (std::uint32_t index = 0; index < header.chunkCount; ++index) {
    const std::string chunkName = where + "chunk " + std::to_string(index);
    U2FChunkHeader chunk{};
    const ErrorCode headerResult = u2f::readChunkHeader(file, chunk);
    // A chunk header that cannot be read gets no row, only the failure message. Any other header
    // failure still prints its row before the walk ends.
    if (headerResult == KORAX_U2F_READ_FILE_ERROR)
      return failWith(chunkName + " header", headerResult);
    if (headerResult != KORAX_U2F_SUCCESS) {
      // Neither the size nor anything after it can be trusted.
      printChunk(index, header.product, chunk, stateOf(headerResult), "-");
      return failWith(chunkName + " header", headerResult);
    }
    // The data is not kept, so no destination is given. The call is still needed, both for the
    // state of the data and to bring the file to the next chunk's header.
    const ErrorCode dataResult = u2f::readChunkBody(file, chunk, {});
    // The row is printed before the read error is checked, so a chunk whose data is cut off still
    // appears, as "short", ahead of the message that ends the listing.
    printChunk(index, header.product, chunk, "ok", stateOf(dataResult));
    if (dataResult == KORAX_U2F_READ_FILE_ERROR) return failWith(chunkName + " data", dataResult);
    // Later damage doesn't replace the first. With bad data in chunks 1 and 3 of 5, all five rows
    // are printed and the failure names "chunk 1 data".
    if (dataResult != KORAX_U2F_SUCCESS && firstDamage == KORAX_U2F_SUCCESS) {
      firstDamage = dataResult;
      firstDamaged = chunkName + " data";
    }
  }
  return firstDamage == KORAX_U2F_SUCCESS ? 0 : failWith(firstDamaged, firstDamage);
}

}  // namespace

void addU2FListCommand(CLI::App& u2f, int& exitCode) {
  CLI::App* list = u2f.add_subcommand(
      "list", "the header and one row per chunk: key fields and their texts, size, checksums");
  // The path is shared with the callback because parsing happens after this function has returned;
  // the option writes into the same string that the callback later reads. exitCode is held by
  // reference and must outlive the parse too.
  auto path = std::make_shared<std::string>();
  list->add_option("FILE", *path, "the container file")->required();
  list->callback([path, &exitCode] { exitCode = runU2FList(path->c_str()); });
}

}  // namespace korax::cli
