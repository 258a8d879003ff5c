// The mappings are asked for by address with the PROCMAP_QUERY request of
// /proc/self/maps where the kernel has it (one request per mapping the range
// crosses); elsewhere the text of the list is read up to the range's end.
// The descriptor lives for one look only: one kept open could be closed or
// replaced by the application.
#include "platform/posix/probe_mappings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>

namespace mirva::platform {
namespace {

// The request's layout (linux/fs.h of kernels from 6.11).
struct MappingQuery {
  uint64_t size;
  uint64_t queryFlags;
  uint64_t queryAddress;
  uint64_t start;
  uint64_t end;
  uint64_t flags;
  uint64_t pageSize;
  uint64_t offset;
  uint64_t inode;
  uint32_t devMajor;
  uint32_t devMinor;
  uint32_t nameSize;
  uint32_t buildIdSize;
  uint64_t nameAddress;
  uint64_t buildIdAddress;
};
constexpr unsigned long kMappingQuery = _IOWR('f', 17, MappingQuery);
constexpr uint64_t kQueryReadable = 1;
constexpr uint64_t kQueryWritable = 2;

bool Allows(bool readable, bool writable, Access access) {
  return readable && (access == Access::kRead || writable);
}

// Walks the mappings in address order, each given as [start, end).
class Cover {
 public:
  Cover(uintptr_t first, uintptr_t last, Access access)
      : next_(first), last_(last), access_(access) {}
  bool done() const { return verdict_ != Verdict::kUnknown; }
  Verdict verdict() const { return verdict_; }
  uintptr_t next() const { return next_; }
  void Mapping(uintptr_t start, uintptr_t end, bool readable, bool writable) {
    if (done() || end <= next_) return;
    if (start > next_ || !Allows(readable, writable, access_)) {
      verdict_ = Verdict::kBad;
    } else if (end - 1 >= last_) {
      verdict_ = Verdict::kGood;
    } else {
      next_ = end;
    }
  }
  // Nothing more is mapped.
  void End() {
    if (!done()) verdict_ = Verdict::kBad;
  }

 private:
  uintptr_t next_;
  uintptr_t last_;
  Access access_;
  Verdict verdict_ = Verdict::kUnknown;
};

// kUnknown when the kernel has no such request (the text is read instead).
Verdict ByQuery(int fd, Cover& cover) {
  while (!cover.done()) {
    MappingQuery query{};
    query.size = sizeof query;
    query.queryAddress = cover.next();
    if (ioctl(fd, kMappingQuery, &query) != 0) {
      if (errno == ENOENT) return Verdict::kBad;  // nothing mapped there
      return Verdict::kUnknown;
    }
    cover.Mapping(static_cast<uintptr_t>(query.start), static_cast<uintptr_t>(query.end),
                  (query.flags & kQueryReadable) != 0, (query.flags & kQueryWritable) != 0);
  }
  return cover.verdict();
}

// The lines "start-end perms ..." read a byte at a time: only the first
// three fields matter, and a line of any length costs no buffer.
class LineReader {
 public:
  explicit LineReader(Cover& cover) : cover_(cover) {}
  void Feed(char c) {
    if (c == '\n') {
      field_ = kStart;
      start_ = end_ = 0;
      perms_ = 0;
      return;
    }
    switch (field_) {
      case kStart:
        if (c == '-')
          field_ = kEnd;
        else
          start_ = start_ * 16 + Hex(c);
        break;
      case kEnd:
        if (c == ' ')
          field_ = kPerms;
        else
          end_ = end_ * 16 + Hex(c);
        break;
      case kPerms:
        if (perms_ == 0) readable_ = c == 'r';
        if (perms_ == 1) {
          cover_.Mapping(start_, end_, readable_, c == 'w');
          field_ = kRest;
        }
        ++perms_;
        break;
      case kRest:
        break;
    }
  }

 private:
  static uintptr_t Hex(char c) {
    if (c >= '0' && c <= '9') return static_cast<uintptr_t>(c - '0');
    return static_cast<uintptr_t>((c | 0x20) - 'a' + 10);
  }
  enum Field { kStart, kEnd, kPerms, kRest };
  Cover& cover_;
  Field field_ = kStart;
  uintptr_t start_ = 0;
  uintptr_t end_ = 0;
  int perms_ = 0;
  bool readable_ = false;
};

Verdict ByText(int fd, Cover& cover) {
  LineReader lines(cover);
  char chunk[4096];
  while (!cover.done()) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Verdict::kUnknown;
    if (got == 0) cover.End();
    for (ssize_t i = 0; i < got && !cover.done(); ++i) lines.Feed(chunk[i]);
  }
  return cover.verdict();
}

}  // namespace

Verdict MappingsAllow(uintptr_t first, uintptr_t last, Access access) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Verdict::kUnknown;
  Cover byQuery(first, last, access);
  Verdict verdict = ByQuery(fd, byQuery);
  if (verdict == Verdict::kUnknown) {
    Cover byText(first, last, access);
    verdict = ByText(fd, byText);
  }
  close(fd);
  return verdict;
}

}  // namespace mirva::platform
