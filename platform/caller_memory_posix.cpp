// The caller-memory services on POSIX hosts. On Linux small records and arrays are copied with
// process_vm_readv / process_vm_writev on the own process, which fail with EFAULT on unmapped or
// (for writes) read-only pages instead of raising a signal; the writable extent of a large
// destination comes from the memory map (/proc/self/maps). Elsewhere only the checks of the
// C boundary (null, wrap-around) apply.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/caller_memory.h"

#if defined(__linux__)
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif
#endif

namespace korax::platform {

#if defined(__linux__)
namespace {

// Memcheck does not see what process_vm_writev writes into our own memory: it is told, so that a
// caller's program that reads the result is not flagged for uninitialised memory. Outside
// valgrind this costs a few instructions.
void markWritten([[maybe_unused]] void* caller, [[maybe_unused]] std::size_t length) {
#if defined(VALGRIND_MAKE_MEM_DEFINED)
  VALGRIND_MAKE_MEM_DEFINED(caller, length);
#endif
}

// Whether the kernel lets us use process_vm_* on ourselves (a seccomp filter may refuse it, and
// then we can catch only null pointers).
bool vmCallsUsable() {
  static const bool usable = [] {
    char source = 0;
    char target = 1;
    iovec local{&source, 1};
    iovec remote{&target, 1};
    return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == 1;
  }();
  return usable;
}

}  // namespace

bool copyCallerMemory(void* to, const void* from, std::size_t length, bool toCaller) {
  if (!vmCallsUsable()) {
    std::memcpy(to, from, length);
    return true;
  }
  while (length > 0) {
    iovec local{const_cast<void*>(toCaller ? from : to), length};
    iovec remote{const_cast<void*>(toCaller ? to : from), length};
    const ssize_t moved = toCaller ? process_vm_writev(getpid(), &local, 1, &remote, 1, 0)
                                   : process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (moved <= 0) return false;
    if (toCaller) markWritten(to, static_cast<std::size_t>(moved));
    // A short transfer stops at a fault; the next call reports it.
    to = static_cast<char*>(to) + moved;
    from = static_cast<const char*>(from) + moved;
    length -= static_cast<std::size_t>(moved);
  }
  return true;
}

// One byte of every page of the range, read and written back unchanged: two system calls for a
// small range.
bool callerPagesWritable(void* caller, std::size_t length) {
  if (!vmCallsUsable()) return true;
  constexpr std::size_t kPerCall = 1024;  // IOV_MAX
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  iovec remote[kPerCall];
  iovec local[kPerCall];
  unsigned char bytes[kPerCall];
  auto at = reinterpret_cast<std::uintptr_t>(caller);
  const std::uintptr_t end = at + length;
  while (at < end) {
    std::size_t n = 0;
    for (; n < kPerCall && at < end; ++n, at = (at & ~(page - 1)) + page) {
      remote[n] = {reinterpret_cast<void*>(at), 1};
      local[n] = {&bytes[n], 1};
    }
    const auto expected = static_cast<ssize_t>(n);
    if (process_vm_readv(getpid(), local, n, remote, n, 0) != expected ||
        process_vm_writev(getpid(), local, n, remote, n, 0) != expected)
      return false;
  }
  return true;
}

// Walks /proc/self/maps (ordered by address) from the mapping that holds `at` for as long as the
// mappings are writable and adjoin.
std::uintptr_t writableEnd(std::uintptr_t at) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> maps(std::fopen("/proc/self/maps", "r"),
                                                       std::fclose);
  if (!maps) return UINTPTR_MAX;
  std::uintptr_t end = at;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (getline(&line, &capacity, maps.get()) > 0) {
    unsigned long low = 0, high = 0;
    char permissions[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &low, &high, permissions) != 3) break;
    if (high <= end) continue;
    if (low > end || permissions[1] != 'w') break;
    end = high;
  }
  std::free(line);
  return end;
}

#else

bool copyCallerMemory(void* to, const void* from, std::size_t length, bool) {
  std::memcpy(to, from, length);
  return true;
}

bool callerPagesWritable(void*, std::size_t) {
  return true;
}

std::uintptr_t writableEnd(std::uintptr_t) {
  return UINTPTR_MAX;
}

#endif

}  // namespace korax::platform
