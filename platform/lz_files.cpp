#include "platform/lz_files.h"

#include <cstdio>

namespace korax::platform {
namespace {

// LZ interface error values.
constexpr int kLzBadHandle = -1;
constexpr int kLzBadInput = -2;

class PlainStream final : public LzStream {
 public:
  explicit PlainStream(std::FILE* file) : file_(file) {}
  ~PlainStream() override { std::fclose(file_); }

  int read(void* buffer, int count) override {
    if (count <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
  }
  std::int32_t seek(std::int32_t offset, int origin) override {
    if (std::fseek(file_, offset, origin) != 0) return kLzBadInput;
    return static_cast<std::int32_t>(std::ftell(file_));
  }

 private:
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<LzStream> openLzStream(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  return std::make_unique<PlainStream>(file);
}

int LzFiles::open(const char* path) {
  if (path == nullptr) return kLzBadHandle;
  auto stream = openLzStream(path);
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
