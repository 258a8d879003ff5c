// A work buffer from the platform heap, released on every way out of the
// scope that obtained it.
#pragma once

#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {

class HeapBuffer {
 public:
  explicit HeapBuffer(size_t size) : size_(size), data_(static_cast<char*>(Allocate(size))) {
    if (data_ != nullptr) std::memset(data_, 0, size);
  }
  ~HeapBuffer() { Release(data_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  char* data_;
};

}  // namespace mirva::platform
