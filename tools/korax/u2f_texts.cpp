#include "tools/korax/u2f_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/korax/commands.h"

namespace korax::cli {
namespace {

// Why the file `path` cannot be opened for reading. The container reader opens whatever the system
// opens, except a directory and a compressed form it cannot expand.
std::string openProblem(const char* path) {
  const int descriptor = open(path, O_RDONLY);
  if (descriptor < 0) return std::strerror(errno);
  struct stat status {};
  const bool directory = fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
  close(descriptor);
  return directory ? std::strerror(EISDIR) : "compressed in a form that cannot be expanded";
}

}  // namespace

std::string errorCodeText(ErrorCode code) {
  return catalogueText(KORAX_U2F_ID_ERROR, 0, static_cast<std::int32_t>(code));
}

std::string catalogueText(std::uint32_t idType, std::uint32_t product, std::int32_t code) {
  char text[128];
  GetInfoU2F(idType, product, code, sizeof text, text);
  return std::string(text, std::find(text, text + sizeof text, '\0'));
}

int failWith(std::string_view what, ErrorCode code) {
  return fail(std::string(what) + ": " + errorCodeText(code));
}

int failOn(const char* path, ErrorCode code) {
  if (code != KORAX_U2F_OPEN_FILE_ERROR) return failWith(path, code);
  return fail(std::string(path) + ": " + errorCodeText(code) + " (" + openProblem(path) + ")");
}

}  // namespace korax::cli
