// The few operating-system services mirvactl needs, one implementation per
// target (os_posix.cpp, os_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace mirvactl::os {

// The platform's separator between a directory and a file name.
char PathSeparator();
// File name of the library on this target ("mirva.dll", "libmirva.so.1").
const char* LibraryFileName();
// The directory that holds the running executable (no trailing separator).
std::string ExecutableDir();
// A path in the form this target's file functions take: under Windows a
// Unix path /x/y becomes Z:\x\y (Wine maps Z: to the Unix root).
std::string TargetPath(const std::string& path);
// The path made absolute against the current directory.
std::string AbsolutePath(const std::string& path);

// Sets a variable of this process's environment, for the C runtime and the
// system alike; a null value removes it.
void SetEnv(const char* name, const char* value);
// The value of a variable, or the empty text when it is not set.
std::string GetEnv(const char* name);
bool HasEnv(const char* name);

// The system's Windows directory (native: $WINDIR, else /etc/mirva), as the
// library sees it before it loads.
std::string WindowsDirectory();

bool StdinIsTerminal();
bool StderrIsTerminal();

// Sleeps for about milliseconds; on Windows it dispatches the thread's
// messages meanwhile, so that the library's trace timer can tick.
void WaitDispatching(uint32_t milliseconds);

// A library loaded at run time; released by the destructor.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads path; false with a reason in error when that fails.
  bool Open(const std::string& path, std::string& error);
  void* Symbol(const char* name) const;
  void Close();
  bool loaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace mirvactl::os
