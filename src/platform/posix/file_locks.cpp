// Lock files on the native port: open-file-description locks, which belong
// to the open file (not to the process, as classic record locks do), so a
// second descriptor of the same file opened and closed elsewhere in the
// process takes nothing away, and the kernel lets them go when the last
// descriptor of the open file closes (at the latest when the process ends,
// however it ends). Nothing here waits: F_OFD_SETLK, never F_OFD_SETLKW.
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t kOthersReadWrite = S_IROTH | S_IWOTH;

bool GroupNamed(const char* name, gid_t* gid) {
  if (name == nullptr || name[0] == '\0') return false;
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> work(16384);
  if (getgrnam_r(name, &entry, work.data(), work.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  *gid = found->gr_gid;
  return true;
}

// What the rights allow: the configuration file's writers, and the group.
struct Allowed {
  struct stat config {};
  bool hasGroup = false;
  gid_t group = 0;
};

bool AllowedBy(const LockFileRights& rights, Allowed* allowed) {
  if (rights.configPath == nullptr || stat(rights.configPath, &allowed->config) != 0) return false;
  if (rights.group != nullptr && rights.group[0] != '\0') {
    allowed->hasGroup = GroupNamed(rights.group, &allowed->group);
    if (!allowed->hasGroup) return false;  // a group that does not exist opens nothing
  } else if ((allowed->config.st_mode & S_IWGRP) != 0) {
    allowed->hasGroup = true;
    allowed->group = allowed->config.st_gid;
  }
  return true;
}

// A new lock file: group and modes the rights give, set before anyone but
// its creator can open it (it is created owner-only).
bool SetRights(int fd, const Allowed& allowed) {
  mode_t mode = kOwnerOnly;
  if (allowed.hasGroup && fchown(fd, static_cast<uid_t>(-1), allowed.group) == 0) {
    mode |= kGroupReadWrite;
  }
  if ((allowed.config.st_mode & S_IWOTH) != 0) mode |= kOthersReadWrite;
  return fchmod(fd, mode) == 0;
}

// An existing lock file grants writing to nobody the rights do not name, and
// belongs to someone who could have made it: this user, root, or the
// configuration's owner.
bool RightsHold(const struct stat& info, const Allowed& allowed) {
  const uid_t owner = info.st_uid;
  if (owner != geteuid() && owner != 0 && owner != allowed.config.st_uid) return false;
  if ((info.st_mode & S_IWOTH) != 0 && (allowed.config.st_mode & S_IWOTH) == 0) return false;
  if ((info.st_mode & S_IWGRP) != 0 && (!allowed.hasGroup || info.st_gid != allowed.group)) {
    return false;
  }
  return true;
}

bool PlainFile(int fd, struct stat* info) {
  return fstat(fd, info) == 0 && S_ISREG(info->st_mode) && info->st_nlink == 1;
}

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

FileHandle Refuse(int fd) {
  close(fd);
  return kNoFile;
}

int Fd(FileHandle file) {
  return static_cast<int>(file);
}

bool SetLock(FileHandle file, short type, uint64_t offset, uint64_t length, int* error) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  // l_pid must be 0 for open-file-description locks.
  for (;;) {
    if (fcntl(Fd(file), F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) break;
  }
  *error = errno;
  return false;
}

}  // namespace

bool IdentifyFile(const char* path, FileIdentity* identity) {
  struct stat info {};
  if (path == nullptr || stat(path, &info) != 0) return false;
  *identity = IdentityOf(info);
  return true;
}

FileHandle OpenLockFile(const char* path, const LockFileRights& rights, FileIdentity* identity) {
  if (InjectedFailure(Service::kLockFile)) return kNoFile;
  Allowed allowed;
  if (path == nullptr || !AllowedBy(rights, &allowed)) return kNoFile;
  bool created = true;
  int fd = open(path, kFlags | O_CREAT | O_EXCL, kOwnerOnly);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = open(path, kFlags);
  }
  if (fd < 0) return kNoFile;
  struct stat info {};
  if (!PlainFile(fd, &info)) return Refuse(fd);
  if (created ? !SetRights(fd, allowed) : !RightsHold(info, allowed)) return Refuse(fd);
  if (identity != nullptr) *identity = IdentityOf(info);
  return fd;
}

FileHandle ReopenLockFile(const char* path, const FileIdentity& identity) {
  if (InjectedFailure(Service::kLockFile)) return kNoFile;
  if (path == nullptr) return kNoFile;
  const int fd = open(path, kFlags);
  if (fd < 0) return kNoFile;
  struct stat info {};
  if (!PlainFile(fd, &info)) return Refuse(fd);
  const FileIdentity found = IdentityOf(info);
  if (found.volume != identity.volume || found.file != identity.file) return Refuse(fd);
  return fd;
}

FileHandle OpenLockFileToRead(const char* path) {
  if (path == nullptr) return kNoFile;
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Refuse(fd);
  return fd;
}

LockResult TryLockRange(FileHandle file, uint64_t offset, uint64_t length, bool exclusive) {
  if (InjectedFailure(Service::kLockFile)) return LockResult::kFailed;
  int error = 0;
  if (SetLock(file, exclusive ? F_WRLCK : F_RDLCK, offset, length, &error)) {
    return LockResult::kTaken;
  }
  return error == EAGAIN || error == EACCES ? LockResult::kBusy : LockResult::kFailed;
}

void UnlockRange(FileHandle file, uint64_t offset, uint64_t length) {
  int error = 0;
  SetLock(file, F_UNLCK, offset, length, &error);
}

bool RangeHeld(FileHandle file, uint64_t offset) {
  // Asking rather than taking: a descriptor opened only for reading can ask
  // about a write lock, and nothing is changed.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  if (fcntl(Fd(file), F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

bool ReadLockFile(FileHandle file, uint64_t offset, void* bytes, size_t length) {
  auto* at = static_cast<char*>(bytes);
  while (length > 0) {
    const ssize_t got = pread(Fd(file), at, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      std::memset(at, 0, length);
      return true;
    }
    at += got;
    offset += static_cast<uint64_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteLockFile(FileHandle file, uint64_t offset, const void* bytes, size_t length) {
  const auto* at = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t put = pwrite(Fd(file), at, length, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    offset += static_cast<uint64_t>(put);
    length -= static_cast<size_t>(put);
  }
  return true;
}

void CloseLockFile(FileHandle file) {
  if (file != kNoFile) close(Fd(file));
}

void* MapLockFile(FileHandle file, size_t length) {
  if (InjectedFailure(Service::kLockFile)) return nullptr;
  struct stat info {};
  if (fstat(Fd(file), &info) != 0) return nullptr;
  // Growing is the only change: a file already longer stays as it is, and
  // two processes growing it at once give it the same length.
  if (static_cast<uint64_t>(info.st_size) < length &&
      ftruncate(Fd(file), static_cast<off_t>(length)) != 0) {
    return nullptr;
  }
  void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, Fd(file), 0);
  return address == MAP_FAILED ? nullptr : address;
}

void UnmapLockFile(void* address, size_t length) {
  if (address != nullptr) munmap(address, length);
}

void RunAroundFork(ForkHook before, ForkHook parent, ForkHook child) {
  pthread_atfork(before, parent, child);
}

}  // namespace mirva::platform
