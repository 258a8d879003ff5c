// Lock files on Windows: LockFileEx with LOCKFILE_FAIL_IMMEDIATELY, so a
// lock is taken at once or refused, never waited for. A lock belongs to the
// handle it was taken through; closing another handle of the file leaves it,
// and the system lets it go when its process ends. Who may open the file is
// what the folder's access rules give it when it is created.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

// Delete sharing lets others rename or remove the file while it is open here; exclusion comes from
// the range locks alone, not from the open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

// Judged on the open handle, so the file checked is the file used. Exactly one link is required: a
// file with a second hard link is refused.
bool PlainFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info) != 0 &&
         (info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
             0 &&
         info->nNumberOfLinks == 1;
}

// The index is widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1
// and low 2 give 0x100000002.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A reparse point is opened as itself, which lets PlainFile see its attribute and refuse it
// instead of checking the target.
HANDLE OpenAs(const char* path, DWORD access, DWORD disposition) {
  return CreateFileA(path, access, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Takes over the handle: a refused one is closed here, and an accepted one belongs to the caller.
// Use info only when the result is not kNoFile.
FileHandle Checked(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  if (handle == INVALID_HANDLE_VALUE) return kNoFile;
  if (!PlainFile(handle, info)) {
    CloseHandle(handle);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(handle);
}

// The position travels with each call, so no step depends on the handle's file pointer. Offset
// 0x100000002 becomes Offset 2 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

}  // namespace

// Unlike the lock file opens, this follows a reparse point and identifies its target. On failure
// identity is left as it was.
bool IdentifyFile(const char* path, FileIdentity* identity) {
  if (path == nullptr) return false;
  HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (known) *identity = IdentityOf(info);
  return known;
}

// Creates the file when it is missing. The identity, if asked for, is what ReopenLockFile later
// needs to find the same file again.
FileHandle OpenLockFile(const char* path, const LockFileRights& rights, FileIdentity* identity) {
  if (InjectedFailure(Service::kLockFile)) return kNoFile;
  if (path == nullptr || rights.configPath == nullptr) return kNoFile;
  BY_HANDLE_FILE_INFORMATION info{};
  const FileHandle file = Checked(OpenAs(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS), &info);
  if (file != kNoFile && identity != nullptr) *identity = IdentityOf(info);
  return file;
}

// OPEN_EXISTING keeps a vanished lock file from being created anew, which would split the lock
// holders between two files.
FileHandle ReopenLockFile(const char* path, const FileIdentity& identity) {
  if (InjectedFailure(Service::kLockFile)) return kNoFile;
  if (path == nullptr) return kNoFile;
  BY_HANDLE_FILE_INFORMATION info{};
  const FileHandle file = Checked(OpenAs(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), &info);
  if (file == kNoFile) return kNoFile;
  const FileIdentity found = IdentityOf(info);
  // The path may by now name another file; a lock there would exclude nobody who holds the first
  // one.
  if (found.volume != identity.volume || found.file != identity.file) {
    CloseHandle(AsHandle(file));
    return kNoFile;
  }
  return file;
}

// Read access is enough for LockFileEx, so RangeHeld works on this handle, but WriteLockFile and
// MapLockFile need a writable one.
FileHandle OpenLockFileToRead(const char* path) {
  if (path == nullptr) return kNoFile;
  BY_HANDLE_FILE_INFORMATION info{};
  return Checked(OpenAs(path, GENERIC_READ, OPEN_EXISTING), &info);
}

LockResult TryLockRange(FileHandle file, uint64_t offset, uint64_t length, bool exclusive) {
  if (InjectedFailure(Service::kLockFile)) return LockResult::kFailed;
  OVERLAPPED where = At(offset);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(AsHandle(file), flags, 0, static_cast<DWORD>(length),
                 static_cast<DWORD>(length >> 32), &where) != 0) {
    return LockResult::kTaken;
  }
  const DWORD error = GetLastError();
  // Busy means that a conflicting lock stands, perhaps one taken by this process through another
  // handle. Any other error is a failure of the call itself.
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockResult::kBusy
                                                                    : LockResult::kFailed;
}

// Pass the same offset and length that were locked: Windows does not release part of a locked
// range.
void UnlockRange(FileHandle file, uint64_t offset, uint64_t length) {
  OVERLAPPED where = At(offset);
  UnlockFileEx(AsHandle(file), 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
               &where);
}

// Any refusal, a failed call included, counts as held, so false is returned only after the byte
// was really locked. Shared locks held by others do not show. The probe briefly holds a shared
// lock itself, which can make another handle's exclusive try come back busy.
bool RangeHeld(FileHandle file, uint64_t offset) {
  // A shared lock is refused only where some handle holds an exclusive one.
  if (TryLockRange(file, offset, 1, false) != LockResult::kTaken) return true;
  UnlockRange(file, offset, 1);
  return false;
}

// Bytes past the end of the file read as zeros: 16 bytes asked of a 10-byte file give 10 from the
// file, then 6 zeros, and true. Windows enforces range locks, so reading a part that another
// handle holds exclusively fails.
bool ReadLockFile(FileHandle file, uint64_t offset, void* bytes, size_t length) {
  auto* at = static_cast<char*>(bytes);
  while (length > 0) {
    OVERLAPPED where = At(offset);
    DWORD got = 0;
    if (ReadFile(AsHandle(file), at, static_cast<DWORD>(length), &got, &where) == 0) {
      // With an explicit offset, a read that starts at or past the end reports this error instead
      // of succeeding with 0 bytes.
      if (GetLastError() != ERROR_HANDLE_EOF) return false;
      got = 0;
    }
    if (got == 0) {
      std::memset(at, 0, length);
      return true;
    }
    at += got;
    offset += got;
    length -= got;
  }
  return true;
}

// A write that succeeds with 0 bytes counts as failure, or the loop would never end. After false,
// the earlier part may already be in the file.
bool WriteLockFile(FileHandle file, uint64_t offset, const void* bytes, size_t length) {
  const auto* at = static_cast<const char*>(bytes);
  while (length > 0) {
    OVERLAPPED where = At(offset);
    DWORD put = 0;
    if (WriteFile(AsHandle(file), at, static_cast<DWORD>(length), &put, &where) == 0 || put == 0) {
      return false;
    }
    at += put;
    offset += put;
    length -= put;
  }
  return true;
}

// Closing also gives up the locks taken through this handle. kNoFile is accepted, so the result of
// a failed open can be passed.
void CloseLockFile(FileHandle file) {
  if (file != kNoFile) CloseHandle(AsHandle(file));
}

// The handle must allow reading and writing. Range locks are not enforced on access through the
// view, so users of the mapping must keep to them by agreement.
void* MapLockFile(FileHandle file, size_t length) {
  if (InjectedFailure(Service::kLockFile)) return nullptr;
  // The mapping object grows the file to its size when it is shorter.
  HANDLE mapping = CreateFileMappingA(AsHandle(file), nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(length), nullptr);
  if (mapping == nullptr) return nullptr;
  void* address = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, length);
  CloseHandle(mapping);  // the view keeps it
  return address;
}

// The address must be the one MapLockFile returned; the whole view goes, so the length is not
// needed.
void UnmapLockFile(void* address, size_t) {
  if (address != nullptr) UnmapViewOfFile(address);
}

// Windows has no fork, so the hooks are dropped and never run.
void RunAroundFork(ForkHook, ForkHook, ForkHook) {}

}  // namespace mirva::platform
