// Pages from the system for buffers that end short of the size a call is
// told: a writable page followed by one the process cannot read, and a
// writable page followed by a read-only one.
#pragma once

#include <cstddef>

namespace mirva::test {

class GuardedPage {
 public:
  GuardedPage();
  ~GuardedPage();
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool valid() const { return base_ != nullptr; }
  // The address with exactly readable bytes (set to fill) before the
  // unreadable page.
  void* Tail(size_t readable, unsigned char fill = 'A') const;
  template <class T>
  T* TailAs(size_t readable, unsigned char fill = 'A') const {
    return static_cast<T*>(Tail(readable, fill));
  }
  // The address with exactly writable bytes (set to fill) before the
  // read-only page.
  void* WritableTail(size_t writable, unsigned char fill = 'A') const;
  template <class T>
  T* WritableTailAs(size_t writable, unsigned char fill = 'A') const {
    return static_cast<T*>(WritableTail(writable, fill));
  }
  // The start of the read-only page, holding a copy of size bytes (the rest
  // of the page is zero).
  void* ReadOnly(const void* bytes = nullptr, size_t size = 0) const;
  template <class T>
  T* ReadOnlyAs(const void* bytes = nullptr, size_t size = 0) const {
    return static_cast<T*>(ReadOnly(bytes, size));
  }

 private:
  unsigned char* base_ = nullptr;
};

inline constexpr size_t kGuardPage = 4096;

// Sets the protection of one page-sized, page-aligned block the test
// mapped itself; false when the system refused.
enum class Protection { kNone, kRead, kReadWrite };
bool Protect(unsigned char* page, Protection protection);

}  // namespace mirva::test
