// Guarded access to memory that a caller handed in.
//
// The exported functions report a fault on caller memory as a result code instead of crashing.
// The checks every host has (null, a range that wraps around the address space) are made here;
// what only the operating system can tell (whether a page can be read or written, where the
// writable memory ends) comes from the platform layer (platform/caller_memory.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korax {

// Copies `length` bytes from caller memory into `local`; false when the caller memory cannot be
// read (then `local` holds an unspecified part of it).
bool readCallerMemory(void* local, const void* caller, std::size_t length);
// Copies `length` bytes from `local` into caller memory; false when it cannot be written (a part
// may have been written).
bool writeCallerMemory(void* caller, const void* local, std::size_t length);
// Whether a small range of caller memory can be written, checked without changing it (one byte
// of every page is read and written back unchanged).
bool callerRangeWritable(void* caller, std::size_t length);
// The end of the writable memory that starts at `caller`: the address of the first byte after it
// that cannot be written (`caller` itself when it cannot be written). Found from the process's
// memory map, so that a large destination can be checked once and then filled directly instead of
// through guarded copies. Without a way to look, everything but null counts as writable.
std::uintptr_t writableExtent(const void* caller);
// Whether an array of `count` elements of `elementSize` bytes at `caller` fits in the address
// space (it does not wrap around) and its first and last element can be read.
bool callerArrayReadable(const void* caller, std::uint64_t count, std::size_t elementSize);

// Reads or writes one caller object of a trivially copyable type.
template <typename T>
bool readCaller(T& local, const T* caller) {
  return readCallerMemory(&local, caller, sizeof(T));
}
template <typename T>
bool writeCaller(T* caller, const T& local) {
  return writeCallerMemory(caller, &local, sizeof(T));
}

}  // namespace korax
