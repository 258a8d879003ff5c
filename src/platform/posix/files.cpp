// Files on the native port. Everything is opened with O_NONBLOCK, so that a
// FIFO put where a file is expected gives an error or an open descriptor at
// once, never a wait for its other end; the descriptor's own type is then
// checked, not the name's, so nothing can be swapped in between.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

constexpr int kCommonFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// A write past the process's file-size limit raises SIGXFSZ, whose default
// action ends the process. For the scope of this object the signal is
// blocked on this thread, so the write fails with EFBIG instead, and a
// signal raised by that write is taken back before the mask is restored. A
// SIGXFSZ that was pending before is left for the application.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGXFSZ) == 1;
  }
  ~FileSizeSignalHeld() {
    if (raised_ && !pendingBefore_) {
      const timespec none{};
      while (sigtimedwait(&signal_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t signal_{};
  sigset_t previous_{};
  bool pendingBefore_ = false;
  bool raised_ = false;
};

}  // namespace

bool RegularFileReadable(const char* path) {
  if (InjectedFailure(Service::kOpenFile)) return false;
  if (path == nullptr) return false;
  const int fd = open(path, O_RDONLY | kCommonFlags);
  if (fd < 0) return false;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

FileHandle CreateOutputFile(const char* path, FileIdentity* identity) {
  if (InjectedFailure(Service::kOutputFile)) return kNoFile;
  if (path == nullptr || path[0] == '\0') return kNoFile;
  // O_EXCL: nothing that stands there already (a file, a link, a FIFO) is
  // opened, let alone emptied.
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kCommonFlags, 0666);
  if (fd < 0) return kNoFile;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kNoFile;
  }
  if (identity != nullptr) *identity = IdentityOf(info);
  return fd;
}

bool ReplaceableName(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  struct stat info {};
  if (lstat(path, &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

bool ReplaceFileName(const char* fresh, const char* target) {
  if (fresh == nullptr || target == nullptr) return false;
  return rename(fresh, target) == 0;
}

bool WriteOutputFile(FileHandle file, const void* bytes, size_t length) {
  const char* at = static_cast<const char*>(bytes);
  FileSizeSignalHeld held;
  while (length > 0) {
    const ssize_t written = write(static_cast<int>(file), at, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EFBIG) held.Raised();
    if (written <= 0) return false;
    at += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool AppendToFile(const char* path, const void* bytes, size_t length) {
  if (path == nullptr || path[0] == '\0') return false;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | kCommonFlags, 0666);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) ok = WriteOutputFile(fd, bytes, length);
  close(fd);
  return ok;
}

bool CloseOutputFile(FileHandle file) {
  return close(static_cast<int>(file)) == 0;
}

bool RemoveOwnFile(const char* path, const FileIdentity& identity) {
  if (path == nullptr) return false;
  struct stat info {};
  if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const FileIdentity found = IdentityOf(info);
  if (found.volume != identity.volume || found.file != identity.file) return false;
  return unlink(path) == 0;
}

}  // namespace mirva::platform
