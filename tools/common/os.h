// The operating-system services the tools (mirvactl and the call spy) need:
// one header, one file per service and target (posix/, win32/), built into
// one static library so each tool takes only the services it calls.
#pragma once

#include <cstdint>
#include <string>

namespace tool_os {

// --- paths (paths.cpp) ---

// The platform's separator between a directory and a file name.
char PathSeparator();
// The directory that holds the running executable (no trailing separator).
std::string ExecutableDir();
// The directory of the module (executable or library) this code is linked
// into (no trailing separator); "." when the system does not tell.
std::string OwnModuleDir();
// A path in the form this target's file functions take: under Windows a
// Unix path /x/y becomes Z:\x\y (Wine maps Z: to the Unix root).
std::string TargetPath(const std::string& path);
// The path made absolute against the current directory.
std::string AbsolutePath(const std::string& path);
// The system's Windows directory (native: $WINDIR, else /etc/mirva), as the
// library sees it before it loads.
std::string WindowsDirectory();

// --- environment (environment.cpp) ---

// Sets a variable of this process's environment, for the C runtime and the
// system alike; a null value removes it.
void SetEnv(const char* name, const char* value);
// The value of a variable as the system holds it, or the empty text when it
// is not set.
std::string GetEnv(const char* name);

// --- terminal (terminal.cpp) ---

bool StdinIsTerminal();
bool StderrIsTerminal();

// --- threads (thread.cpp) ---

// The calling thread's id as the system shows it (gettid, GetCurrentThreadId).
unsigned long ThreadId();

// --- waiting (wait.cpp) ---

// Sleeps for about milliseconds; on Windows it dispatches the thread's
// messages meanwhile, so that the library's trace timer can tick.
void WaitDispatching(uint32_t milliseconds);

// --- library versions (version.cpp) ---

// The version a library file of the manager carries for tools, read from the
// file without loading it ("03.45": the DLL's version resource, the .so's
// ELF note); false with the reason in error when it carries none.
bool LibraryFileVersion(const std::string& path, std::string& version, std::string& error);

// --- libraries (library.cpp) ---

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

}  // namespace tool_os
