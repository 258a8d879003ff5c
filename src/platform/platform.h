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

// Writes the folder of the module this code is linked into (the library, a
// tool or a test program), with a trailing separator. Returns the length, 0
// when the folder is unknown or does not fit.
uint32_t OwnModuleDirectory(char* buffer, uint32_t size);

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

// Profile files larger than this are refused as unreadable (a real
// configuration is far smaller: the largest the tests build, 255 channels
// of 10 PADs of 10 LADs with an alias each, is about 5 MB).
inline constexpr uint64_t kProfileMostBytes = 64ull << 20;

// Takes one snapshot of the profile file at path: native reads of that path
// are answered from it until ProfileRelease, so that one initialisation
// reads one state of the file (one open). False when there is no regular
// file there within kProfileMostBytes (it then counts as absent). Windows:
// only that check; the system's profile functions open the file per read.
bool ProfileHold(const char* path);
void ProfileRelease();

// Drops the in-memory copy of parsed configuration files (the library's
// unload step calls it, so that nothing stays allocated after an unload).
void ProfileFlush();

// --- Files -------------------------------------------------------------------
//
// No call here ever blocks on what it opens: a FIFO, a device or a directory
// where a file is expected is refused, not waited on.

// True when path names a regular file that the process can open for reading.
bool RegularFileReadable(const char* path);

// Which file an output file was: compared at removal, so that a name that has
// come to mean another file since is left alone.
struct FileIdentity {
  uint64_t volume;
  uint64_t file;
};

using FileHandle = intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Creates path as a new, empty regular file for writing; refused (kNoFile)
// when anything already stands at that name. identity receives the file's.
FileHandle CreateOutputFile(const char* path, FileIdentity* identity);
// True when path names nothing, or a regular file reached by that name
// itself (not a symbolic link or reparse point, not a directory, FIFO or
// device): a name a new file may replace. Never opens what is there.
bool ReplaceableName(const char* path);
// Puts the file at fresh in place of target in one step (whatever target
// was, it is replaced as a name, never written through); false when the
// directory or the system does not allow it, fresh then staying as it was.
bool ReplaceFileName(const char* fresh, const char* target);
// Appends length bytes to the regular file at path, created when missing;
// false, with nothing written, when anything else stands there (a FIFO
// nobody reads, a directory, a device) or the write fails.
bool AppendToFile(const char* path, const void* bytes, size_t length);
// Writes all length bytes; false on any failure.
bool WriteOutputFile(FileHandle file, const void* bytes, size_t length);
// Closes the file; false when that failed.
bool CloseOutputFile(FileHandle file);
// Removes path when it still names the regular file identity describes
// (never through a link). True when it was removed.
bool RemoveOwnFile(const char* path, const FileIdentity& identity);

// --- Lock files (exclusivities that hold across processes) ----------------
//
// One file whose byte ranges stand for readers. A range is locked through
// one handle without ever waiting; the lock belongs to that handle (natively
// an open-file-description lock, on Windows LockFileEx), so closing another
// handle of the same file in the same process leaves it alone, and the end
// of the process, however it ends, lets it go.

// The identity of the file path names (links followed). False when it cannot
// be had.
bool IdentifyFile(const char* path, FileIdentity* identity);

// Who may open a lock file: by default whoever may write the configuration
// file it belongs to; a group name opens it to that group as well (native
// port; on Windows the folder's access rules decide).
struct LockFileRights {
  const char* configPath;  // the configuration file the lock file belongs to
  const char* group;       // empty or null: no group of its own
};

// Opens path for reading and writing, creating it when missing with the
// rights given. Refused (kNoFile) when the name is a link, names anything but
// a regular file with one name, or an existing file grants writing to anyone
// the rights do not name. identity receives the file's.
FileHandle OpenLockFile(const char* path, const LockFileRights& rights, FileIdentity* identity);
// Another handle of the lock file opened earlier: refused when the name has
// come to mean another file since.
FileHandle ReopenLockFile(const char* path, const FileIdentity& identity);
// A handle for looking only (reading records, probing locks); no creation.
FileHandle OpenLockFileToRead(const char* path);

enum class LockResult : uint8_t { kTaken, kBusy, kFailed };
// Locks [offset, offset + length) through file, shared or exclusive, at once
// or not at all.
LockResult TryLockRange(FileHandle file, uint64_t offset, uint64_t length, bool exclusive);
void UnlockRange(FileHandle file, uint64_t offset, uint64_t length);
// True when some handle holds a lock on the byte at offset (a shared probe
// that is let go at once).
bool RangeHeld(FileHandle file, uint64_t offset);
// Reads up to length bytes at offset; the bytes past the end of the file
// read as 0. False on a read error.
bool ReadLockFile(FileHandle file, uint64_t offset, void* bytes, size_t length);
bool WriteLockFile(FileHandle file, uint64_t offset, const void* bytes, size_t length);
void CloseLockFile(FileHandle file);
// Maps the first length bytes of the lock file for reading and writing,
// shared with every process that maps it, growing the file to that length
// when it is shorter (never shrinking it). Null on failure. The mapping
// stays valid after the handle is closed, until UnmapLockFile.
void* MapLockFile(FileHandle file, size_t length);
void UnmapLockFile(void* address, size_t length);

// Hooks around every fork (natively; nothing on Windows): before runs in the
// forking thread, parent and child after it in each process, before either
// goes on. Register each set once.
using ForkHook = void (*)();
void RunAroundFork(ForkHook before, ForkHook parent, ForkHook child);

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

// How the library uses a range of caller memory: it only reads it, or it
// writes into it (and may read it).
enum class Access : uint8_t { kRead, kWrite };
struct ProbeRange {
  const void* address;
  size_t length;
  Access access = Access::kRead;
  // A page probed ahead, for a later probe of the same call (a buffer whose
  // length is not known yet): remembered when good, never a refusal.
  bool ahead = false;
};

// What the probes of one call have found good: the pages probed and how, so
// that a page several of its arguments share is probed once (the native
// port asks the kernel per page; the Windows checks stay in user space and
// keep nothing here).
class ProbedPages {
 public:
  // True when page (a 4 KiB page's address) was found good with at least
  // this access.
  bool Covers(uintptr_t page, Access access) const {
    for (size_t i = 0; i < count_; ++i) {
      if (pages_[i] == page && (access == Access::kRead || accesses_[i] == Access::kWrite)) {
        return true;
      }
    }
    return false;
  }
  // A full record forgets nothing wrongly: the page is probed again.
  void Add(uintptr_t page, Access access) {
    if (count_ < kMost) {
      pages_[count_] = page;
      accesses_[count_++] = access;
    }
  }

 private:
  static constexpr size_t kMost = 16;
  uintptr_t pages_[kMost];  // the first count_ are set
  Access accesses_[kMost];
  size_t count_ = 0;
};

// True when the process cannot read length bytes at address (IsBadReadPtr).
// A length of 0 is always good.
bool IsBadRead(const void* address, size_t length);
// True when the process cannot write them (IsBadWritePtr); what they hold
// is left as it is. Memory of the library's own image is never writable for
// a caller: an out-pointer there would overwrite the library's state.
bool IsBadWrite(const void* address, size_t length);
// True when any of the ranges cannot be used as its access says. Each page
// the ranges touch is probed once, however many of them share it; probed
// carries what is known across the probes of one call. A range of more than
// a few pages is judged by the protection of the mappings that cover it,
// which commits none of it.
bool IsBadAny(const ProbeRange* ranges, size_t count, ProbedPages& probed);
bool IsBadAny(const ProbeRange* ranges, size_t count);

// The export the calling thread is in, marked with the export's own frame
// address (__builtin_frame_address(0) evaluated in the export). The words
// there, the saved frame pointer and the return address, were written on the
// way in: their page is mapped and writable, and caller values on it need no
// system call (native port). Marks nest; leaving restores the outer one.
class ExportFrame {
 public:
  explicit ExportFrame(const void* frame) noexcept : outer_(SwapExportFrame(frame)) {}
  ~ExportFrame() { SwapExportFrame(outer_); }
  ExportFrame(const ExportFrame&) = delete;
  ExportFrame& operator=(const ExportFrame&) = delete;
  // Sets the calling thread's mark; returns the one it replaces.
  static const void* SwapExportFrame(const void* frame) noexcept;

 private:
  const void* outer_;
};

// Test hook: the next probe checks again which ways of probing work (they
// are checked once, on first use; a test changes what the process may do).
void RecheckProbes();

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

void* Allocate(size_t size);
void Release(void* block);

// --- Fault injection ---------------------------------------------------------
//
// Every platform call that can fail has a countdown a test can set: the
// countdown-th call from then on fails as the system's refusal would, so
// that the tests reach each failure path of the core.

enum class Service : uint8_t {
  kHeap,        // Allocate: null
  kBlocks,      // BlockAlloc: 0
  kTimer,       // StartTimer: 0
  kOutputFile,  // CreateOutputFile (the trace file): kNoFile
  kLibrary,     // LoadLibraryFile: null
  kOpenFile,    // RegularFileReadable, ProfileHold: false
  kLockFile,    // OpenLockFile, ReopenLockFile: kNoFile; MapLockFile: null;
                // TryLockRange: kFailed
};
inline constexpr Service kServices[] = {Service::kHeap,       Service::kBlocks,  Service::kTimer,
                                        Service::kOutputFile, Service::kLibrary, Service::kOpenFile,
                                        Service::kLockFile};

// The service's name, for test messages ("heap", "blocks", ...).
const char* ServiceName(Service service);
// The countdown-th call of service from now on fails (0 = never).
void FailAfter(Service service, uint32_t countdown);
// Number of calls of service since start (to size fault-injection loops).
uint64_t CallsOf(Service service);
// Counts one call of service; true when that call is to fail. The backends
// ask it first in each call of the table.
bool InjectedFailure(Service service);

// The heap's countdown and calls, and the number of live heap blocks.
void HeapFailAfter(uint32_t countdown);
uint32_t HeapLiveBlocks();
uint64_t HeapAllocCalls();

}  // namespace mirva::platform
