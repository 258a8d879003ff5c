// Libraries loaded at run time on Windows, with the system's own text for
// a load that fails.
#include <windows.h>

#include <cstdio>

#include "os.h"

namespace tool_os {

namespace {

std::string LoadFailure(DWORD code) {
  char text[256] = {};
  // IGNORE_INSERTS leaves placeholders such as %1 as they are; no arguments are passed to fill
  // them.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  // The system's text ends in a line break, which must go before the number is appended to the
  // same line.
  std::string reason(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  char number[32];
  std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
  // Code 126 gives the system's sentence followed by "(error 126)", or "error 126" alone when the
  // system has no text for it.
  return reason.empty() ? std::string(number) : reason + " (" + number + ")";
}

}  // namespace

DynamicLibrary::~DynamicLibrary() {
  Close();
}

bool DynamicLibrary::Open(const std::string& path, std::string& error) {
  Close();
  handle_ = LoadLibraryA(TargetPath(path).c_str());
  if (handle_ == nullptr) {
    // The error code is read at once, before another system call can replace it.
    error = LoadFailure(GetLastError());
    return false;
  }
  return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

}  // namespace tool_os
