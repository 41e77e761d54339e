// The hosted LZ file operations: plain files read as themselves, SZDD files as their expansion.
#include "platform/lz_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "u2f/temp_dir.h"

namespace korax::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes szdd(const Bytes& body, std::uint32_t length, std::uint8_t mode = 'A') {
  Bytes bytes = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, mode, 0};
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(length >> shift));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Reads everything from an open LZ file in pieces of `piece` bytes.
Bytes readAll(platform::LzFiles& files, int file, int piece) {
  Bytes all;
  Bytes buffer(static_cast<std::size_t>(piece));
  for (int got; (got = files.read(file, buffer.data(), piece)) > 0;)
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  return all;
}

Bytes expand(const std::string& path, int piece = 4096) {
  platform::LzFiles files;
  const int file = files.open(path.c_str());
  EXPECT_GE(file, 0);
  Bytes all = readAll(files, file, piece);
  files.close(file);
  return all;
}

Bytes sample(std::size_t length) {
  Bytes bytes(length);
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {  // words from a small vocabulary: compressible, not trivial
    state = state * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>("KORAX firmware chunk "[(state >> 16) % 21]);
  }
  return bytes;
}

class LzFilesTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(LzFilesTest, PlainFileReadsAsItselfWithForwardSeeks) {
  const Bytes bytes = sample(1000);
  const std::string path = dir_.write("plain.bin", bytes);
  platform::LzFiles files;
  const int file = files.open(path.c_str());
  ASSERT_GE(file, 0);
  std::uint8_t buffer[10];
  EXPECT_EQ(files.read(file, buffer, 10), 10);
  EXPECT_EQ(files.seek(file, 90, platform::kSeekCurrent), 100);
  EXPECT_EQ(readAll(files, file, 7), Bytes(bytes.begin() + 100, bytes.end()));
  // A seek past the end is allowed; reading there gives nothing.
  files.seek(file, 50, platform::kSeekCurrent);
  EXPECT_EQ(files.read(file, buffer, 10), 0);
  files.close(file);
  EXPECT_LT(files.read(file, buffer, 10), 0);
  EXPECT_LT(files.open(dir_.file("absent").c_str()), 0);
  std::filesystem::create_directory(dir_.file("directory"));
  EXPECT_LT(files.open(dir_.file("directory").c_str()), 0);
}

// Literals, a match into the window's initial spaces, and a match overlapping its own output.
TEST_F(LzFilesTest, SzddMatchesReachTheInitialWindowAndOverlap) {
  // Items: match(pos 0, 3), 'a', 'b', 'c', match(pos 0xFF3, 6), 'X': control bits 0,1,1,1,0,1.
  const Bytes body = {0x2E, 0x00, 0x00, 'a', 'b', 'c', 0xF3, 0xF3, 'X'};
  const std::string path = dir_.write("hand.bi_", szdd(body, 13));
  const std::string expected = "   abcabcabcX";
  EXPECT_EQ(expand(path), Bytes(expected.begin(), expected.end()));
  EXPECT_EQ(expand(path, 1), Bytes(expected.begin(), expected.end()));
}

TEST_F(LzFilesTest, MscompressFilesExpandToTheOriginal) {
  if (std::system("command -v mscompress >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mscompress is not installed";
  Bytes random(30000);
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  int index = 0;
  for (const Bytes& original : {sample(100000), random}) {
    const std::string path = dir_.write("data" + std::to_string(index++) + ".bin", original);
    ASSERT_EQ(std::system(("mscompress '" + path + "' >/dev/null").c_str()), 0);
    EXPECT_EQ(expand(path + "_"), original);
    EXPECT_EQ(expand(path + "_", 4093), original);
  }
}

TEST_F(LzFilesTest, SeeksMoveThroughTheExpandedBytes) {
  const Bytes original = sample(5000);
  const std::string path = dir_.write("data.bi_", szdd({}, 0));
  u2f::writeBytes(path, u2f::compressSzdd(original));
  platform::LzFiles files;
  const int file = files.open(path.c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(files.seek(file, 4000, platform::kSeekCurrent), 4000);
  EXPECT_EQ(files.seek(file, -1000, platform::kSeekCurrent), 3000);
  EXPECT_LT(files.seek(file, -3001, platform::kSeekCurrent), 0);
  EXPECT_EQ(readAll(files, file, 333), Bytes(original.begin() + 3000, original.end()));
  EXPECT_EQ(files.seek(file, 0, platform::kSeekEnd), 5000);
  files.close(file);
}

// Expansion runs to the end of the data, whatever length the header states: a cut file expands to
// a prefix of the original, a forged length reserves nothing unreasonable.
TEST_F(LzFilesTest, ExpansionFollowsTheDataNotTheStatedLength) {
  const Bytes original = sample(20000);
  Bytes packed = u2f::compressSzdd(original);
  packed.resize(packed.size() / 2);
  const Bytes cut = expand(dir_.write("cut.bi_", packed));
  ASSERT_GT(cut.size(), 0u);
  ASSERT_LT(cut.size(), original.size());
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), original.begin()));

  const Bytes body = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(expand(dir_.write("forged.bi_", szdd(body, 0xFFFFFFF0))),
            Bytes(body.begin() + 1, body.end()));
}

TEST_F(LzFilesTest, UnknownCompressionModeCannotBeOpened) {
  platform::LzFiles files;
  EXPECT_LT(files.open(dir_.write("mode.bi_", szdd({0xFF, 'a'}, 1, 'B')).c_str()), 0);
}

}  // namespace
}  // namespace korax::testing
