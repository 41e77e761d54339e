// GetHeaderU2F: reads and checks the file header of a container.
#include "api/c_boundary.h"
#include "api/caller_memory.h"
#include "korax.h"
#include "u2f/container.h"
#include "u2f/walk.h"

namespace korax::u2f {
namespace {

ErrorCode getHeader(const char* fileName, U2FFileHeader* header) {
  ContainerFile file(fileName);
  if (!file.open()) return KORAX_U2F_OPEN_FILE_ERROR;
  U2FFileHeader read{};
  if (const ErrorCode error = readFileHeader(file, read)) return error;
  // The record is first touched here, so a file fault is reported before a memory fault.
  return writeCaller(header, read) ? KORAX_U2F_SUCCESS : KORAX_U2F_MEMORY_ERROR;
}

}  // namespace
}  // namespace korax::u2f

extern "C" KORAX_API ErrorCode GetHeaderU2F(const char* fileName, U2FFileHeader* header) {
  return korax::containerCall([&] { return korax::u2f::getHeader(fileName, header); });
}
