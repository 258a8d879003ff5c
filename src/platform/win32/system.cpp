// The Win32 backend: thin wrappers over the real Windows calls.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {

uint32_t ProcessId() {
  return GetCurrentProcessId();
}

uint32_t WindowsDirectory(char* buffer, uint32_t size) {
  return GetWindowsDirectoryA(buffer, size);
}

bool EnvironmentValue(const char* name, char* buffer, uint32_t size) {
  if (size == 0) return false;
  DWORD length = GetEnvironmentVariableA(name, buffer, size);
  if (length == 0) {
    buffer[0] = '\0';
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }
  // When the value does not fit, the returned length includes the terminator. "abcdef" with size 4
  // gives 7, and the buffer ends up holding "abc". A cut value still returns true.
  if (length >= size) {
    // Too long for the buffer: take what fits, cut to size - 1.
    char* whole = static_cast<char*>(HeapAlloc(length + 1));
    if (whole == nullptr) return false;
    GetEnvironmentVariableA(name, whole, length + 1);
    std::memcpy(buffer, whole, size - 1);
    buffer[size - 1] = '\0';
    HeapFree(whole);
  }
  return true;
}

uint32_t ProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
  return GetPrivateProfileIntA(section, key, defaultValue, path);
}

uint32_t ProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path) {
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

namespace {
HGLOBAL AsGlobal(uint32_t handle) {
  return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(handle));
}
// Raised only by a successful BlockAlloc and lowered only by a successful BlockFree.
std::atomic<uint32_t> blockCount{0};
}  // namespace

// Nothing to flush: each profile read above goes straight to Windows, and this code keeps no copy.
void ProfileFlush() {}

uint32_t BlockAlloc(uint32_t size) {
  auto handle = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)));
  if (handle != 0) blockCount.fetch_add(1);
  return handle;
}

void* BlockLock(uint32_t handle) {
  return GlobalLock(AsGlobal(handle));
}
void BlockUnlock(uint32_t handle) {
  GlobalUnlock(AsGlobal(handle));
}
bool BlockFree(uint32_t handle) {
  // A non-null result is the handle handed back, meaning that the block was not freed.
  if (GlobalFree(AsGlobal(handle)) != nullptr) return false;
  blockCount.fetch_sub(1);
  return true;
}
uint32_t BlockCount() {
  return blockCount.load();
}

void SleepMs(uint32_t milliseconds) {
  Sleep(milliseconds);
}

// The gate's wake-up: an SRW lock and a condition variable, both statically
// initialised, so nothing needs tearing down at unload.
namespace {
// One lock and one condition serve every word waited on. The lock guards no data; it only closes
// the gap between testing a word and falling asleep.
SRWLOCK wakeLock = SRWLOCK_INIT;
CONDITION_VARIABLE wakeCondition = CONDITION_VARIABLE_INIT;
}  // namespace

// Sleeps at most once and does not say why it returned: the word had changed, the time ran out, or
// a wake came, perhaps for another word. The caller must test the word again.
void WaitWhile(const std::atomic<uint32_t>& word, uint32_t busyValue, uint32_t milliseconds) {
  AcquireSRWLockExclusive(&wakeLock);
  // Tested under the lock, which the sleep releases in one step with starting to wait, so no wake
  // can slip in between.
  if (word.load() == busyValue) {
    SleepConditionVariableSRW(&wakeCondition, &wakeLock, milliseconds, 0);
  }
  ReleaseSRWLockExclusive(&wakeLock);
}

// Change the word before calling this, or a waiter can wake, still see the busy value and go back
// to sleep.
void WakeWaiters(const std::atomic<uint32_t>&) {
  // Taking the lock orders this wake after any waiter's test of the word.
  AcquireSRWLockExclusive(&wakeLock);
  ReleaseSRWLockExclusive(&wakeLock);
  // All are woken because waiters on different words share the condition; waking just one might
  // pick a waiter whose word is still busy.
  WakeAllConditionVariable(&wakeCondition);
}

LibraryHandle LoadLibraryFile(const char* path) {
  return LoadLibraryA(path);
}

Symbol LibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Symbol>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryHandle(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

namespace {
// An object of this module, whose address names the module to the loader.
const char kInThisModule = 0;
}  // namespace

// The result keeps the trailing separator, so a file name can be appended directly. A path without
// a separator, or a folder that does not fit with its terminator, gives 0.
uint32_t OwnModuleDirectory(char* buffer, uint32_t size) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &kInThisModule, &self)) {
    return 0;
  }
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  // GetModuleFileNameA cuts a long path to the array and returns the full array size, so equality
  // also counts as failure.
  if (length == 0 || length >= sizeof path) return 0;
  char* last = nullptr;
  for (char* c = path; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') last = c;
  }
  if (last == nullptr) return 0;
  const size_t folder = static_cast<size_t>(last - path) + 1;
  if (folder >= size) return 0;
  std::memcpy(buffer, path, folder);
  buffer[folder] = '\0';
  return static_cast<uint32_t>(folder);
}

// Asks for the machine's own architecture; plain GetSystemInfo would describe the emulated one to
// a 32-bit process on 64-bit Windows.
uint16_t NativeArchitecture() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture;
}

namespace {
// A single slot for all timers: a second StartTimer also redirects the ticks of a timer already
// running.
TimerCallback timerCallback = nullptr;
void CALLBACK TraceTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (timerCallback != nullptr) timerCallback();
}
}  // namespace

// The callback is stored before the timer exists, so the first tick finds it. With no window,
// ticks arrive only while the calling thread dispatches messages. 0 means that no timer was made;
// otherwise keep the id for StopTimer.
uintptr_t StartTimer(TimerCallback callback) {
  timerCallback = callback;
  return SetTimer(nullptr, 0, 1000, TraceTimerProc);
}

// Call this on the thread that started the timer. A tick already queued is not withdrawn, so the
// callback must stay callable.
bool StopTimer(uintptr_t id) {
  return KillTimer(nullptr, id) != 0;
}

}  // namespace mirva::platform
