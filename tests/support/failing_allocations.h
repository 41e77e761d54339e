// Allocations that fail on demand: this header replaces the global operator new and delete, so a
// test program includes it in exactly one of its files. A FailingAllocations object makes every
// allocation throw std::bad_alloc for its lifetime.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace korax::testing {

inline std::atomic<bool> failAllocations{false};

class FailingAllocations {
 public:
  FailingAllocations() { failAllocations = true; }
  ~FailingAllocations() { failAllocations = false; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace korax::testing

// malloc and free on both sides, so that the sanitizer sees matching allocation and release. Not
// inlined: an optimizing GCC that inlines free() into a release of a `new` it sees as its own
// built-in warns of a mismatch (-Wmismatched-new-delete) that these replacements rule out.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (korax::testing::failAllocations) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept {
  std::free(block);
}
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
