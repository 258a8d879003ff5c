// Files on Windows. A name is opened as itself, never through a reparse
// point (FILE_FLAG_OPEN_REPARSE_POINT), and only a disk file is accepted:
// pipes, character devices and directories are refused once opened, by the
// handle's own type.
#include <windows.h>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

// A disk file, not a directory.
bool IsDiskFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A plain disk file, reached by its own name and by no other.
bool IsPlainFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return IsDiskFile(handle, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         info.nNumberOfLinks == 1;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

bool RegularFileReadable(const char* path) {
  if (InjectedFailure(Service::kOpenFile)) return false;
  if (path == nullptr) return false;
  HANDLE handle = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool file = IsDiskFile(handle, info);
  CloseHandle(handle);
  return file;
}

FileHandle CreateOutputFile(const char* path, FileIdentity* identity) {
  if (InjectedFailure(Service::kOutputFile)) return kNoFile;
  if (path == nullptr || path[0] == '\0') return kNoFile;
  // CREATE_NEW: nothing that stands there already is opened or emptied.
  HANDLE handle =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kNoFile;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsPlainFile(handle, info)) {
    CloseHandle(handle);
    return kNoFile;
  }
  if (identity != nullptr) *identity = IdentityOf(info);
  return reinterpret_cast<FileHandle>(handle);
}

bool ReplaceableName(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // Opened as itself, for its attributes only: no data is read, nothing waits.
  HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plain =
      IsDiskFile(handle, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  CloseHandle(handle);
  return plain;
}

bool ReplaceFileName(const char* fresh, const char* target) {
  if (fresh == nullptr || target == nullptr) return false;
  // Refused while a reader holds target without delete sharing, or when the
  // directory may not be changed: the caller then keeps the old file.
  return MoveFileExA(fresh, target, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool WriteOutputFile(FileHandle file, const void* bytes, size_t length) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (WriteFile(AsHandle(file), at, chunk, &written, nullptr) == 0 || written == 0) return false;
    at += written;
    length -= written;
  }
  return true;
}

bool AppendToFile(const char* path, const void* bytes, size_t length) {
  if (path == nullptr || path[0] == '\0') return false;
  HANDLE handle = CreateFileA(path, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = IsDiskFile(handle, info);
  if (ok) ok = WriteOutputFile(reinterpret_cast<FileHandle>(handle), bytes, length);
  CloseHandle(handle);
  return ok;
}

bool CloseOutputFile(FileHandle file) {
  return CloseHandle(AsHandle(file)) != 0;
}

bool RemoveOwnFile(const char* path, const FileIdentity& identity) {
  if (path == nullptr) return false;
  // The name is opened as itself and marked for deletion through the same
  // handle that was checked: what is removed is what was compared.
  HANDLE handle =
      CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool removed = false;
  if (IsPlainFile(handle, info)) {
    const FileIdentity found = IdentityOf(info);
    if (found.volume == identity.volume && found.file == identity.file) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                           sizeof disposition) != 0;
    }
  }
  CloseHandle(handle);
  return removed;
}

}  // namespace mirva::platform
