// A temporary directory for the files of one test, removed with everything in it afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "u2f/u2f_writer.h"

namespace korax::testing {

class TempDir {
 public:
  TempDir() {
#if defined(_WIN32)
    // No mkdtemp: a name from the clock, taken only when the directory is new.
    std::error_code error;
    for (auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();; ++stamp) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("korax-" + std::to_string(stamp));
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
        break;
      }
      if (error) break;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "korax-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const {
    return (path_ / name).string();
  }
  // Writes `bytes` to the file `name` and returns its path.
  std::string write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    u2f::writeBytes(file(name), bytes);
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace korax::testing
