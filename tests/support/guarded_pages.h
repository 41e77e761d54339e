// Two adjoining pages for tests of guarded caller memory: the first readable and writable, the
// second given the protection a case needs (mmap/mprotect on POSIX, VirtualAlloc/VirtualProtect
// on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korax::testing {

// Maps two pages as one block and lets a test restrict the second while the first stays writable,
// so that data can end exactly at the boundary or run across it. Check valid() before using the
// pointers or protectSecond, because a failed mapping leaves the base null. The object owns the
// mapping and cannot be copied, so it is released once, and pointers into it end with the object.
enum class Protection { kNone, kReadOnly };

class GuardedPages {
 public:
  GuardedPages() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* base =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null; converting it lets valid() and the
    // destructor test for null on both platforms.
    base_ = base == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(base);
#endif
  }
  ~GuardedPages() {
    if (base_ == nullptr) return;
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, whereas munmap needs the
    // full length.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * page_);
#endif
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool valid() const {
    return base_ != nullptr;
  }
  std::uint8_t* base() const {
    return base_;
  }
  std::uint8_t* second() const {
    return base_ + page_;
  }
  std::size_t page() const {
    return page_;
  }
  bool protectSecond(Protection protection) {
#if defined(_WIN32)
    // VirtualProtect fails without a place to store the old protection, even though it is not used
    // here.
    DWORD old = 0;
    return VirtualProtect(second(), page_,
                          protection == Protection::kNone ? PAGE_NOACCESS : PAGE_READONLY,
                          &old) != 0;
#else
    return mprotect(second(), page_, protection == Protection::kNone ? PROT_NONE : PROT_READ) == 0;
#endif
  }

 private:
  std::size_t page_ = 0;
  std::uint8_t* base_ = nullptr;
};

}  // namespace korax::testing
