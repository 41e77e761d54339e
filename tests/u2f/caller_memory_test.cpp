// Unusable caller memory gives the memory error instead of a crash.
#include <gtest/gtest.h>

#include "support/guarded_pages.h"
#include "u2f/container_files.h"

namespace korax::testing {
namespace {

constexpr std::int32_t kUnset = 0x7A7A7A7A;

TEST_F(ContainerTest, NullPointersThatMustBeUsedAreMemoryErrors) {
  const std::string file = writeDefault();
  EXPECT_EQ(GetHeaderU2F(file.c_str(), nullptr), KORAX_U2F_MEMORY_ERROR);
  std::int32_t stamp = kUnset;
  // Refused before anything is written: the file stamp stays as it was.
  EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, nullptr, &stamp, nullptr, nullptr),
            KORAX_U2F_MEMORY_ERROR);
  EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, nullptr, &stamp, nullptr, nullptr),
            KORAX_U2F_MEMORY_ERROR);
  EXPECT_EQ(stamp, kUnset);
  // A null destination array or entry only means "do not fetch".
  U2FSelector selector = anySelector();
  EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, &stamp, nullptr, nullptr), KORAX_U2F_SUCCESS);
}

// The caller's memory is first touched after the file's header and product are checked, so a file
// that cannot be opened, a damaged header or another product is reported even with null pointers.
TEST_F(ContainerTest, FileFaultsComeBeforeMemoryFaults) {
  struct Case {
    const char* name;
    std::string file;
    ErrorCode header;  // of GetHeaderU2F
    ErrorCode walk;    // of GetSizeU2F and DecodeU2F with product 0
  };
  auto damaged = build();
  damaged[12] ^= 1;
  const Case cases[] = {
      {"missing file", dir_.file("absent.u2f"), KORAX_U2F_OPEN_FILE_ERROR,
       KORAX_U2F_OPEN_FILE_ERROR},
      {"short header", dir_.write("short.u2f", std::vector<std::uint8_t>(15)),
       KORAX_U2F_READ_FILE_ERROR, KORAX_U2F_READ_FILE_ERROR},
      {"header checksum", dir_.write("damaged.u2f", damaged), KORAX_U2F_CHECKSUM_ERROR,
       KORAX_U2F_CHECKSUM_ERROR},
      {"other product", dir_.write("other.u2f", build(1)), KORAX_U2F_MEMORY_ERROR,
       KORAX_U2F_PRODUCT_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetHeaderU2F(c.file.c_str(), nullptr), c.header);
    EXPECT_EQ(GetSizeU2F(c.file.c_str(), 0, 1, nullptr, nullptr, nullptr, nullptr), c.walk);
    EXPECT_EQ(DecodeU2F(c.file.c_str(), 0, 1, nullptr, nullptr, nullptr, nullptr), c.walk);
  }
}

#if defined(__linux__) || defined(_WIN32)

// Two pages: the first readable and writable, the second with the protection a case needs.
class GuardedPages : public ContainerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(pages_.valid()); }

  void protectSecond(testing::Protection protection) {
    ASSERT_TRUE(pages_.protectSecond(protection));
  }
  std::uint8_t* second() const { return pages_.second(); }
  // `count` objects that end exactly where the second page begins.
  template <typename T>
  T* endingAtBoundary(std::size_t count) const {
    return reinterpret_cast<T*>(second() - count * sizeof(T));
  }

  testing::GuardedPages pages_;
};

TEST_F(GuardedPages, UnreachableRecordsAndArrays) {
  protectSecond(testing::Protection::kNone);
  const std::string file = writeDefault();
  auto* unreachable = second();
  EXPECT_EQ(GetHeaderU2F(file.c_str(), reinterpret_cast<U2FFileHeader*>(unreachable)),
            KORAX_U2F_MEMORY_ERROR);
  U2FSelector selector = anySelector();
  auto* noInt = reinterpret_cast<std::int32_t*>(unreachable);
  EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, reinterpret_cast<U2FSelector*>(unreachable), nullptr,
                       nullptr, nullptr),
            KORAX_U2F_MEMORY_ERROR);
  EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, &selector, noInt, nullptr, nullptr),
            KORAX_U2F_MEMORY_ERROR);
  EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, &selector, nullptr, noInt, nullptr),
            KORAX_U2F_MEMORY_ERROR);
  EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, &selector, nullptr, nullptr, noInt),
            KORAX_U2F_MEMORY_ERROR);
  EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, nullptr, nullptr,
                      reinterpret_cast<std::uint8_t* const*>(unreachable)),
            KORAX_U2F_MEMORY_ERROR);
  std::uint8_t* destinations[] = {unreachable};
  EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, nullptr, nullptr, destinations),
            KORAX_U2F_MEMORY_ERROR);
  char text[16];
  EXPECT_EQ(GetInfoU2F(0, 0, 0, 16, reinterpret_cast<char*>(unreachable)), KORAX_U2F_MEMORY_ERROR);
  EXPECT_EQ(GetErrorType(0, 16, reinterpret_cast<char*>(unreachable)), -1);
  EXPECT_EQ(GetInfoU2F(0, 0, 0, 16, text), KORAX_U2F_SUCCESS);
}

// A destination that runs into a read-only page: the bytes before it are stored, then the memory
// error ends the call.
TEST_F(GuardedPages, DestinationRunningIntoReadOnlyMemory) {
  protectSecond(testing::Protection::kReadOnly);
  std::uint8_t* data = endingAtBoundary<std::uint8_t>(40);
  std::uint8_t* destinations[] = {data};
  U2FSelector selector = anySelector();
  EXPECT_EQ(DecodeU2F(writeDefault().c_str(), -1, 1, &selector, nullptr, nullptr, destinations),
            KORAX_U2F_MEMORY_ERROR);
  EXPECT_TRUE(std::equal(data, data + 40, chunks_[0].data.begin()));
}

// Arrays too long to exist: refused before anything is written, not filled until a fault.
TEST_F(GuardedPages, SelectorCountBeyondTheArrays) {
  protectSecond(testing::Protection::kNone);
  auto* selectors = endingAtBoundary<U2FSelector>(1);
  *selectors = anySelector();
  std::int32_t versions[4] = {kUnset, kUnset, kUnset, kUnset};
  std::int32_t stamp = kUnset;
  for (const std::uint32_t count : {2u, 0x10000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(GetSizeU2F(writeDefault().c_str(), -1, count, selectors, &stamp, versions, nullptr),
              KORAX_U2F_MEMORY_ERROR);
    EXPECT_EQ(DecodeU2F(writeDefault().c_str(), -1, count, selectors, &stamp, versions, nullptr),
              KORAX_U2F_MEMORY_ERROR);
  }
  EXPECT_EQ(stamp, kUnset);
  EXPECT_EQ(versions[0], kUnset);
  EXPECT_EQ(selectors->function, -1);
}

// An output array that can be read but not written fails where it is first written; what was
// written before stays.
TEST_F(GuardedPages, ReadOnlyVersions) {
  protectSecond(testing::Protection::kReadOnly);
  U2FSelector selector = anySelector();
  std::int32_t stamp = kUnset;
  auto* versions = reinterpret_cast<std::int32_t*>(second());
  EXPECT_EQ(GetSizeU2F(writeDefault().c_str(), -1, 1, &selector, &stamp, versions, nullptr),
            KORAX_U2F_MEMORY_ERROR);
  EXPECT_EQ(stamp, 0x1F2E);
  EXPECT_EQ(selector.function, -1);
}

#endif

}  // namespace
}  // namespace korax::testing
