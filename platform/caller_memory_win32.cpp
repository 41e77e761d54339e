// The caller-memory services on Windows: the pages are checked with VirtualQuery before a copy.
#include <windows.h>

#include <cstring>

#include "platform/caller_memory.h"

namespace korax::platform {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
// Copy-on-write pages count as writable, since a write to one succeeds by giving the process its
// own copy.
constexpr DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Whether every page of the range is committed with one of the `wanted` protections.
bool pagesAllow(const void* address, std::size_t length, DWORD wanted) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t end = at + length;
  // An empty range never enters the loop and passes.
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;
    // PAGE_GUARD is a modifier set beside a base protection, so a guarded read-write page passes
    // the `wanted` test and needs its own refusal.
    if (info.State != MEM_COMMIT || (info.Protect & wanted) == 0 ||
        (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0)
      return false;
    // Steps a whole region at a time: from 0x10234 in a region based at 0x10000 with size 0x3000,
    // the next query is at 0x13000.
    at = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

}  // namespace

bool callerPagesWritable(void* caller, std::size_t length) {
  return pagesAllow(caller, length, kWritable);
}

// Returns `at` itself when its own page is not writable.
std::uintptr_t writableEnd(std::uintptr_t at) {
  std::uintptr_t end = at;
  MEMORY_BASIC_INFORMATION info;
  while (VirtualQuery(reinterpret_cast<const void*>(end), &info, sizeof info) != 0 &&
         info.State == MEM_COMMIT && (info.Protect & kWritable) != 0 &&
         (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0) {
    end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    // A region reaching the top of the address space wraps the sum to 0; going on would restart
    // the walk from address 0.
    if (end == 0) return UINTPTR_MAX;
  }
  return end;
}

bool copyCallerMemory(void* to, const void* from, std::size_t length, bool toCaller) {
  // Only the caller's side is checked, and in full before the copy, so a refusal here has moved
  // nothing.
  if (!pagesAllow(toCaller ? to : from, length, toCaller ? kWritable : kReadable)) return false;
  std::memcpy(to, from, length);
  return true;
}

}  // namespace korax::platform
