// Everything the core asks of the operating system, in the core's own terms.
//
// Two backends implement this header: win32/ (thin wrappers over the real
// Win32 calls) and posix/ (our own implementations with the same results).
// Nothing outside src/platform/ includes <windows.h> or a POSIX header for
// these services.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mirva::platform {

// Path separator appended to directories (a backslash on Windows).
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// --- Directories and environment -------------------------------------------

// Writes the Windows directory (native port: $WINDIR, else /etc/mirva) into
// buffer. Returns the length, 0 on failure (as GetWindowsDirectoryA).
uint32_t WindowsDirectory(char* buffer, uint32_t size);

// Copies the value of an environment variable into buffer (cut to size - 1).
// Returns false when the variable is not set.
bool EnvironmentValue(const char* name, char* buffer, uint32_t size);

// --- Profile (INI) reads, with the semantics of the Windows functions -------

// As GetPrivateProfileIntA: the value, or defaultValue when the key is absent.
uint32_t ProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path);

// As GetPrivateProfileStringA with non-null section and key: copies the value
// (or defaultValue) into buffer, cut to size - 1, and returns its length.
uint32_t ProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path);

// Drops the in-memory copy of parsed configuration files (the library's
// unload step calls it, so that nothing stays allocated after an unload).
void ProfileFlush();

// --- Movable memory blocks (GlobalAlloc family) ----------------------------

// Zero-filled movable block; a non-zero 32-bit handle, or 0.
uint32_t BlockAlloc(uint32_t size);
// Address of the block's bytes, or null for an unknown handle.
void* BlockLock(uint32_t handle);
void BlockUnlock(uint32_t handle);
// Releases the block; false for an unknown handle.
bool BlockFree(uint32_t handle);
// Number of blocks currently allocated (for leak checks in tests).
uint32_t BlockCount();

// --- Probing caller memory --------------------------------------------------

// True when the process cannot read length bytes at address (IsBadReadPtr).
// A length of 0 is always readable.
bool IsBadRead(const void* address, size_t length);
// True when any of the ranges is unreadable; one kernel round trip for all of
// them on the native port (a call's arguments are probed together).
struct ReadRange {
  const void* address;
  size_t length;
};
bool IsBadReadAny(const ReadRange* ranges, size_t count);

// --- Time ------------------------------------------------------------------

void SleepMs(uint32_t milliseconds);

// Waits up to milliseconds while word holds busyValue; returns early when
// WakeWaiters(word) is called. Spurious returns are allowed: callers re-test.
void WaitWhile(const std::atomic<uint32_t>& word, uint32_t busyValue, uint32_t milliseconds);
void WakeWaiters(const std::atomic<uint32_t>& word);

// --- The process -------------------------------------------------------------

// The calling process's identifier (a forked child has its own).
uint32_t ProcessId();

// --- Libraries --------------------------------------------------------------

using LibraryHandle = void*;
using Symbol = void (*)();

LibraryHandle LoadLibraryFile(const char* path);
Symbol LibrarySymbol(LibraryHandle library, const char* name);
void FreeLibraryHandle(LibraryHandle library);

// wProcessorArchitecture of the host (9 = AMD64, 0 = x86).
inline constexpr uint16_t kArchitectureAmd64 = 9;
uint16_t NativeArchitecture();

// --- The 1000 ms trace timer -------------------------------------------------

using TimerCallback = void (*)();
// Starts a periodic 1000 ms timer; a non-zero identifier, or 0 on failure.
// Windows: a thread timer without a window, ticking while the calling thread
// dispatches messages. Native: a background thread.
uintptr_t StartTimer(TimerCallback callback);
// Stops the timer; true on success.
bool StopTimer(uintptr_t id);

// --- The general heap (nodes, records, work buffers) ------------------------

void* HeapAlloc(size_t size);
void HeapFree(void* block);

// Test hooks: the countdown-th allocation from now on fails (0 = never), and
// the number of live heap blocks.
void HeapFailAfter(uint32_t countdown);
uint32_t HeapLiveBlocks();
// Number of allocations attempted since start (to size fault-injection loops).
uint64_t HeapAllocCalls();

}  // namespace mirva::platform
