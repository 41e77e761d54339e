#include "tools/korax/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/korax/output_file_system.h"

namespace korax::cli {
namespace system = output_file_system;

bool sameFile(const std::string& first, const std::string& second) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::equivalent(first, second, ignored)) return true;
  const fs::path a = fs::weakly_canonical(fs::absolute(first, ignored), ignored);
  const fs::path b = fs::weakly_canonical(fs::absolute(second, ignored), ignored);
  return !a.empty() && a == b;
}

OutputFile::OutputFile(std::string path, Existing existing) : path_(std::move(path)) {
  std::error_code ignored;
  if (existing == Existing::kKeep && std::filesystem::is_regular_file(path_, ignored))
    throw OutputExists(path_ + " exists: give --force to replace it");
  std::string error;
  system::Replacement replacement = system::open(path_, error);
  file_ = replacement.file;
  target_ = std::move(replacement.target);
  temporary_ = std::move(replacement.temporary);
  if (file_ == nullptr) failed("create", error);
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) throw std::logic_error("write to " + path_ + " after commit");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    failed("write", std::strerror(errno));
}

void OutputFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) throw std::logic_error("write to " + path_ + " after commit");
  if (std::fflush(file_) != 0 || !system::seek(file_, offset, SEEK_SET))
    failed("write", std::strerror(errno));
  write(bytes);
  if (!system::seek(file_, 0, SEEK_END)) failed("write", std::strerror(errno));
}

void OutputFile::commit() {
  if (file_ == nullptr) throw std::logic_error("second commit of " + path_);
  std::string error;
  if (std::fflush(file_) != 0) failed("write", std::strerror(errno));
  if (!temporary_.empty() && !system::flushToDisk(file_, error)) failed("write", error);
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) failed("write", std::strerror(errno));
  if (!temporary_.empty() && !system::replace(temporary_, target_, error)) failed("replace", error);
  committed_ = true;
}

void OutputFile::failed(const char* action, const std::string& reason) {
  discard();
  throw std::runtime_error(std::string("cannot ") + action + " " + path_ + ": " + reason);
}

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!committed_ && !temporary_.empty()) system::remove(temporary_);
  temporary_.clear();
}

}  // namespace korax::cli
