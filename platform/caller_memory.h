// Memory a caller handed in, reached without risking a fault: what only the operating system can
// tell about the caller's pages, one implementation per host (caller_memory_posix.cpp,
// caller_memory_win32.cpp).
//
// These are not Services operations: the hosted platform takes its configuration from the
// environment on first use, and a check of caller memory (KORAX_GetVersion without a device, say)
// must not fix that configuration before the program has chosen its driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korax::platform {

// Moves `length` bytes from `from` to `to`, `toCaller` saying which side is the caller's; false
// when the caller's side cannot be read (or written), and then a part may have moved.
bool copyCallerMemory(void* to, const void* from, std::size_t length, bool toCaller);
// Whether every page of a caller range can be written, checked without changing it.
bool callerPagesWritable(void* caller, std::size_t length);
// The first address from `at` on that cannot be written, from the process's memory map;
// UINTPTR_MAX when the host gives no way to look.
std::uintptr_t writableEnd(std::uintptr_t at);

}  // namespace korax::platform
