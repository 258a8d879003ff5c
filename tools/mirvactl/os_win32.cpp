// Operating-system services of mirvactl on Windows (and under Wine).
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "os.h"

namespace mirvactl::os {

// Gives mirvactl its system services through the Win32 API and the C runtime. Paths from the user
// may be Unix ones when running under Wine, so AbsolutePath and DynamicLibrary::Open convert them
// with TargetPath before Windows sees them. Environment writes go to the system's copy and the
// runtime's, while GetEnv and HasEnv read the runtime's.
char PathSeparator() {
  return '\\';
}

const char* LibraryFileName() {
  return "mirva.dll";
}

std::string ExecutableDir() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A length equal to the buffer size means the path was cut short, so it is treated like a
  // failure.
  if (length == 0 || length >= sizeof path) return ".";
  std::string text(path, length);
  size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? "." : text.substr(0, cut);
}

std::string TargetPath(const std::string& path) {
  // Only a single leading slash marks a Unix path: "/etc/mirva" becomes "Z:\etc\mirva", while
  // "C:\x", relative paths and "//server/share" stay as they are.
  if (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/')) return path;
  std::string converted = "Z:" + path;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

std::string AbsolutePath(const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(TargetPath(path).c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return TargetPath(path);
  return std::string(full, length);
}

void SetEnv(const char* name, const char* value) {
  // The library reads the C runtime's copy; Windows keeps its own.
  SetEnvironmentVariableA(name, value);
  // "NAME=" with nothing after the sign makes _putenv remove the variable, matching what a null
  // value does in the call above.
  std::string assignment = std::string(name) + "=" + (value != nullptr ? value : "");
  _putenv(assignment.c_str());
}

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool HasEnv(const char* name) {
  return std::getenv(name) != nullptr;
}

std::string WindowsDirectory() {
  char path[MAX_PATH];
  UINT length = GetWindowsDirectoryA(path, sizeof path);
  if (length == 0 || length >= sizeof path) return "";
  return std::string(path, length);
}

bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

void WaitDispatching(uint32_t milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    // Unsigned subtraction stays right when the tick count wraps to zero during the wait.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    // Wakes early when a message arrives; the loop then dispatches it and waits only for the time
    // left.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
  }
}

DynamicLibrary::~DynamicLibrary() {
  Close();
}

bool DynamicLibrary::Open(const std::string& path, std::string& error) {
  Close();
  handle_ = LoadLibraryA(TargetPath(path).c_str());
  if (handle_ == nullptr) {
    char text[256] = {};
    // Read before any other system call can replace the error code.
    DWORD code = GetLastError();
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string reason(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    // Gives "reason (error 126)", or just "error 126" when the system has no text for the code.
    error = reason.empty() ? std::string(number) : reason + " (" + number + ")";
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

}  // namespace mirvactl::os
