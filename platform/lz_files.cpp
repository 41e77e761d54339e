#include "platform/lz_files.h"

#include <mspack.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/little_endian.h"
#include "platform/platform.h"

namespace korax::platform {
namespace {

// LZ interface error values.
constexpr int kLzBadHandle = -1;
constexpr int kLzBadInput = -2;

constexpr std::uint8_t kSzddMagic[] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr std::size_t kSzddHeaderBytes = 14;
// Each control byte governs eight items of at most 18 bytes each from two input bytes.
constexpr std::size_t kLargestExpansion = 9;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

class PlainStream final : public LzStream {
 public:
  explicit PlainStream(FilePointer file) : file_(std::move(file)) {}

  int read(void* buffer, int count) override {
    if (count <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_.get()));
  }
  std::int32_t seek(std::int32_t offset, int origin) override {
    if (std::fseek(file_.get(), offset, origin) != 0) return kLzBadInput;
    return static_cast<std::int32_t>(std::ftell(file_.get()));
  }

 private:
  FilePointer file_;
};

// The expanded bytes of a compressed file, read forward like a file.
class ExpandedStream final : public LzStream {
 public:
  explicit ExpandedStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  int read(void* buffer, int count) override {
    if (count <= 0 || position_ >= static_cast<std::int64_t>(bytes_.size())) return 0;
    const auto at = static_cast<std::size_t>(position_);
    const std::size_t n = std::min(static_cast<std::size_t>(count), bytes_.size() - at);
    std::memcpy(buffer, bytes_.data() + at, n);
    position_ += static_cast<std::int64_t>(n);
    return static_cast<int>(n);
  }
  std::int32_t seek(std::int32_t offset, int origin) override {
    const std::int64_t base = origin == kSeekSet       ? 0
                              : origin == kSeekCurrent ? position_
                                                       : static_cast<std::int64_t>(bytes_.size());
    if (base + offset < 0 || base + offset > INT32_MAX) return kLzBadInput;
    position_ = base + offset;
    return static_cast<std::int32_t>(position_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

// libmspack reaches files only through an mspack_system. Ours hands it one object for both ends:
// the compressed input as a stdio file and the expanded output as a growing byte vector. The
// "file name" that libmspack passes through is the address of that object.
struct ExpansionEnds {
  std::FILE* input;
  std::vector<std::uint8_t>* output;
};

ExpansionEnds* endsOf(mspack_file* file) {
  return reinterpret_cast<ExpansionEnds*>(file);
}

mspack_file* openEnds(mspack_system*, const char* name, int) {
  return reinterpret_cast<mspack_file*>(const_cast<char*>(name));
}
void closeEnds(mspack_file*) {}
int readInput(mspack_file* file, void* buffer, int bytes) {
  if (bytes < 0) return -1;
  const std::size_t got =
      std::fread(buffer, 1, static_cast<std::size_t>(bytes), endsOf(file)->input);
  return std::ferror(endsOf(file)->input) ? -1 : static_cast<int>(got);
}
int writeOutput(mspack_file* file, void* buffer, int bytes) {
  if (bytes < 0) return -1;
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  try {
    endsOf(file)->output->insert(endsOf(file)->output->end(), from, from + bytes);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return bytes;
}
int seekInput(mspack_file* file, off_t offset, int mode) {
  const int origin = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                     : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                                   : SEEK_END;
  return fseeko(endsOf(file)->input, offset, origin);
}
off_t tellInput(mspack_file* file) {
  return ftello(endsOf(file)->input);
}
void ignoreMessage(mspack_file*, const char*, ...) {}
void* allocate(mspack_system*, std::size_t bytes) {
  return std::malloc(bytes);
}
void release(void* pointer) {
  std::free(pointer);
}
void copyBytes(void* source, void* destination, std::size_t bytes) {
  std::memmove(destination, source, bytes);
}

mspack_system expansionSystem = {openEnds,  closeEnds, readInput,     writeOutput,
                                 seekInput, tellInput, ignoreMessage, allocate,
                                 release,   copyBytes, nullptr};

bool libraryUsable() {
  static const bool usable = [] {
    int result = 0;
    MSPACK_SYS_SELFTEST(result);
    return result == MSPACK_ERR_OK;
  }();
  return usable;
}

// Room for the expanded bytes: the length the header states, but no more than the input can
// expand to, so that a forged header cannot make us reserve gigabytes.
std::size_t expectedLength(std::FILE* file) {
  std::uint8_t header[kSzddHeaderBytes];
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return 0;
  const std::uint32_t stated = loadLittleEndian32(header + 10);
  std::fseek(file, 0, SEEK_END);
  const long compressed = std::ftell(file);
  std::rewind(file);
  return std::min<std::size_t>(
      stated, static_cast<std::size_t>(std::max(compressed, 0L)) * kLargestExpansion);
}

}  // namespace

bool isSzdd(const std::uint8_t* bytes, std::size_t length) {
  return length >= sizeof kSzddMagic && std::memcmp(bytes, kSzddMagic, sizeof kSzddMagic) == 0;
}

bool expandSzdd(const char* path, std::vector<std::uint8_t>& expanded) {
  if (!libraryUsable()) return false;
  FilePointer input(std::fopen(path, "rb"));
  if (!input) return false;
  expanded.clear();
  expanded.reserve(expectedLength(input.get()));
  ExpansionEnds ends{input.get(), &expanded};
  msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(&expansionSystem);
  if (decompressor == nullptr) return false;
  const char* name = reinterpret_cast<const char*>(&ends);
  const int result = decompressor->decompress(decompressor, name, name);
  mspack_destroy_szdd_decompressor(decompressor);
  return result == MSPACK_ERR_OK;
}

std::unique_ptr<LzStream> openLzStream(const char* path) {
  FilePointer file(std::fopen(path, "rb"));
  // stdio opens a directory for reading too; the LZ interface does not.
  struct stat status {};
  if (!file || fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode)) return nullptr;
  std::uint8_t header[kSzddHeaderBytes];
  const std::size_t got = std::fread(header, 1, sizeof header, file.get());
  if (!isSzdd(header, got)) {
    std::rewind(file.get());
    return std::make_unique<PlainStream>(std::move(file));
  }
  // A compressed file cut short inside its header opens, and reads as nothing: its bytes are
  // missing, which the readers report as a read error, like any other file that ends too early.
  std::vector<std::uint8_t> expanded;
  if (got < sizeof header) return std::make_unique<ExpandedStream>(std::move(expanded));
  if (!expandSzdd(path, expanded)) return nullptr;
  return std::make_unique<ExpandedStream>(std::move(expanded));
}

int LzFiles::open(const char* path) {
  if (path == nullptr) return kLzBadHandle;
  std::unique_ptr<LzStream> stream;
  try {
    stream = openLzStream(path);
  } catch (const std::bad_alloc&) {
    return kLzBadHandle;
  }
  if (!stream) return kLzBadHandle;
  std::lock_guard lock(mutex_);
  const int handle = next_++;
  files_.emplace(handle, std::move(stream));
  return handle;
}

int LzFiles::read(int file, void* buffer, int count) {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(file);
  return found == files_.end() ? kLzBadHandle : found->second->read(buffer, count);
}

std::int32_t LzFiles::seek(int file, std::int32_t offset, int origin) {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(file);
  return found == files_.end() ? kLzBadHandle : found->second->seek(offset, origin);
}

void LzFiles::close(int file) {
  std::lock_guard lock(mutex_);
  files_.erase(file);
}

}  // namespace korax::platform
