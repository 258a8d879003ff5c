// The profile (INI) reads of the native port, with the results of the
// Windows profile functions. A file is parsed once and later reads are
// answered from memory; every read checks the file's stamp (device, inode,
// size, modification and change times) and parses it again when it changed.
//
// A stamp alone cannot tell a rewrite in the same clock tick (same size,
// same time) from no change, so a file whose modification time is that
// recent is not trusted: its bytes are kept and compared with the file on
// each read until its time is safely in the past.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/catch_all.h"
#include "platform/platform.h"
#include "platform/posix/profile_text.h"

namespace mirva::platform {
namespace {

using profile::ProfileText;

// Files kept parsed at once (a protocol library may read its own file
// between the configuration's reads).
constexpr size_t kCachedFiles = 4;
// Timestamps in whole milliseconds hint at a coarse file system (down to
// two seconds): trust such a time only after this long.
constexpr int64_t kCoarseFileSystemNs = 2'000'000'000;

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

#if defined(CLOCK_REALTIME_COARSE)
// The clock the kernel stamps files with.
constexpr clockid_t kFileClock = CLOCK_REALTIME_COARSE;
#else
constexpr clockid_t kFileClock = CLOCK_REALTIME;
#endif

int64_t FileClockNow() {
  timespec now{};
  clock_gettime(kFileClock, &now);
  return Nanoseconds(now);
}

int64_t FileClockTick() {
  timespec resolution{};
  if (clock_getres(kFileClock, &resolution) != 0) return 10'000'000;
  return Nanoseconds(resolution);
}

// True when any later write must give the file another modification time
// than modified: the clock had moved past it before the file was read.
bool TimeIsSettled(const timespec& modified, int64_t readStart) {
  int64_t tick = modified.tv_nsec % 1'000'000 == 0 ? kCoarseFileSystemNs : FileClockTick();
  return Nanoseconds(modified) + tick < readStart;
}

struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  timespec changed{};

  explicit Stamp(const struct stat& info)
      : device(info.st_dev),
        inode(info.st_ino),
        size(info.st_size),
        modified(info.st_mtim),
        changed(info.st_ctim) {}
  bool operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           Nanoseconds(modified) == Nanoseconds(other.modified) &&
           Nanoseconds(changed) == Nanoseconds(other.changed);
  }
};

struct CachedFile {
  std::string path;
  Stamp stamp;
  bool settled = false;
  std::string bytes;  // kept while not settled, to compare with the file
  std::unique_ptr<ProfileText> text;
  uint64_t lastUse = 0;
};

// An open descriptor of the file, closed on every way out.
class OpenFile {
 public:
  // O_NONBLOCK: a FIFO named as the file must not hold the read.
  explicit OpenFile(const char* path)
      : fd_(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The whole file, read through fd; false on an error or when it holds more
// than kProfileMostBytes (it may have grown since its size was seen).
bool ReadWholeFile(int fd, std::string& bytes) {
  bytes.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (bytes.size() + static_cast<size_t>(got) > kProfileMostBytes) return false;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

bool WithinLimit(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_size >= 0 &&
         static_cast<uint64_t>(info.st_size) <= kProfileMostBytes;
}

class ProfileCache {
 public:
  // The parsed file, or null when there is no readable regular file.
  const ProfileText* Get(const char* path) {
    if (held_ != nullptr && heldPath_ == path) return held_.get();
    int64_t readStart = FileClockNow();
    struct stat info {};
    if (stat(path, &info) != 0 || !WithinLimit(info)) return nullptr;
    CachedFile* file = Find(path);
    if (file != nullptr && file->stamp == Stamp(info) && file->settled) return file->text.get();
    // Read through a descriptor whose own type is checked, not the name's:
    // a FIFO or directory put there since reads as a missing file.
    OpenFile opened(path);
    if (opened.fd() < 0 || fstat(opened.fd(), &info) != 0 || !WithinLimit(info)) {
      return nullptr;
    }
    Stamp stamp(info);
    std::string bytes;
    if (!ReadWholeFile(opened.fd(), bytes)) return nullptr;
    if (file == nullptr) file = &Slot(path);
    if (!(file->stamp == stamp) || file->text == nullptr || bytes != file->bytes) {
      file->text = std::make_unique<ProfileText>(profile::DecodeToAnsi(bytes));
    }
    file->stamp = stamp;
    file->settled = TimeIsSettled(stamp.modified, readStart);
    file->bytes = file->settled ? std::string() : std::move(bytes);
    return file->text.get();
  }

  // One open and one read of the file; every read of path is answered from
  // that copy until Release. False, with nothing held, when there is no
  // regular file within the limit.
  bool Hold(const char* path) {
    Release();
    OpenFile opened(path);
    struct stat info {};
    if (opened.fd() < 0 || fstat(opened.fd(), &info) != 0 || !WithinLimit(info)) return false;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    if (!ReadWholeFile(opened.fd(), bytes)) return false;
    held_ = std::make_unique<ProfileText>(profile::DecodeToAnsi(bytes));
    heldPath_ = path;
    return true;
  }

  void Release() {
    held_.reset();
    heldPath_.clear();
  }

 private:
  CachedFile* Find(const char* path) {
    for (CachedFile& file : files_) {
      if (file.path == path) {
        file.lastUse = ++uses_;
        return &file;
      }
    }
    return nullptr;
  }

  // A fresh entry for path, replacing the least recently used one when full.
  CachedFile& Slot(const char* path) {
    CachedFile fresh{path, Stamp(EmptyStat()), false, {}, nullptr, ++uses_};
    if (files_.size() < kCachedFiles) return files_.emplace_back(std::move(fresh));
    CachedFile* oldest = &files_.front();
    for (CachedFile& file : files_) {
      if (file.lastUse < oldest->lastUse) oldest = &file;
    }
    *oldest = std::move(fresh);
    return *oldest;
  }

  static struct stat EmptyStat() {
    struct stat info {};
    info.st_size = -1;
    return info;
  }

  std::vector<CachedFile> files_;
  uint64_t uses_ = 0;
  std::unique_ptr<ProfileText> held_;
  std::string heldPath_;
};

// Heap-allocated on first use and dropped by ProfileFlush; never destroyed
// at exit, since reads may come from a library's unload step then.
std::mutex cacheLock;
ProfileCache* cache = nullptr;

const ProfileText* Parsed(const char* path) {
  if (path == nullptr) return nullptr;
  if (cache == nullptr) cache = new ProfileCache;
  return cache->Get(path);
}

}  // namespace

uint32_t ProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path) {
  std::lock_guard guard(cacheLock);
  // Out of memory on a huge file: read as if it were not there.
  return CatchAllButCancellation(
      [&] { return profile::ReadString(Parsed(path), section, key, defaultValue, buffer, size); },
      [&] { return profile::ReadString(nullptr, section, key, defaultValue, buffer, size); });
}

uint32_t ProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
  std::lock_guard guard(cacheLock);
  return CatchAllButCancellation(
      [&] { return profile::ReadInt(Parsed(path), section, key, defaultValue); },
      [&] { return static_cast<uint32_t>(defaultValue); });
}

bool ProfileHold(const char* path) {
  if (InjectedFailure(Service::kOpenFile)) return false;
  if (path == nullptr || path[0] == '\0') return false;
  std::lock_guard guard(cacheLock);
  try {
    if (cache == nullptr) cache = new ProfileCache;
    return cache->Hold(path);
  } catch (...) {
    // Out of memory: the file cannot be read, as if it were not there.
    if (cache != nullptr) cache->Release();
    return false;
  }
}

void ProfileRelease() {
  std::lock_guard guard(cacheLock);
  if (cache != nullptr) cache->Release();
}

void ProfileFlush() {
  std::lock_guard guard(cacheLock);
  delete cache;
  cache = nullptr;
}

}  // namespace mirva::platform
