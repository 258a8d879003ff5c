// A readable page followed by a page the process cannot read, for buffers
// that end short of the size a call is told.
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

 private:
  unsigned char* base_ = nullptr;
};

inline constexpr size_t kGuardPage = 4096;

}  // namespace mirva::test
