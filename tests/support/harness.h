// Test harness: scratch configuration directories, pointing the library at
// one, and loading the built library for real (and checking that it unloads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export_table.h"
#include "mirva.h"

namespace mirva::test {

// A build artefact's path in the form the target's loader takes (Z:\... under
// Wine). name is a file name in the build tree, e.g. "protocols/testproto/testproto".
std::string BuildFile(const std::string& relative);
// The platform's shared-library suffix (".dll" or ".so").
const char* LibrarySuffix();
// Converts a Unix path to the target's form (unchanged natively).
std::string TargetPath(const std::string& unixPath);

// A fresh directory under the temporary folder, removed with its content.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& unixPath() const { return path_; }
  // The directory in the target's form, with a trailing separator.
  std::string dir() const;
  // A file in the directory, in the target's form.
  std::string file(const std::string& name) const;
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void Remove(const std::string& name) const;
  // Copies a built file (relative to the build tree) under a new name.
  void CopyBuilt(const std::string& relative, const std::string& name) const;
  // Copies a file given by its Unix path under a new name.
  void CopyFrom(const std::string& unixPath, const std::string& name) const;
  // Makes a folder (and its parents) in the directory.
  void MakeDir(const std::string& name) const;

 private:
  std::string path_;
};

// Sets WINDIR (and, for Windows, HOMEDRIVE/HOMEPATH) in this process so that
// the library finds mirva.ini in dir and loads protocol libraries from it.
void PointLibraryAt(const ScratchDir& dir);
// The same for a directory given by its Unix path.
void PointLibraryAtPath(const std::string& unixPath);
// Sets an environment variable in this process (null value: unset).
void SetEnv(const char* name, const char* value);

// The built library's file name ("mirva.dll", "libmirva.so.<version>").
std::string LibraryFileName();

// The library, loaded for real, its exports bound; unloaded in the destructor.
class LoadedLibrary : public ExportTable {
 public:
  explicit LoadedLibrary(const std::string& path = "");
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Unloads; true when the module is really gone from the process.
  bool Unload();
  // A symbol of the library by name (null when absent).
  void* Symbol(const char* name) const;

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// Runs the initialisation through a call that needs no session (LireVersion);
// its code.
uint16_t Initialise(const LoadedLibrary& lib);

// Sleeps about milliseconds; on Windows it dispatches this thread's messages
// meanwhile, so that the library's trace timer (a thread timer of the thread
// that initialised it) ticks.
void SleepDispatching(uint32_t milliseconds);

// An address that the process cannot read (a page with no access).
const void* UnreadableAddress();

// Reads a whole tree through usDump (kinds and raw records), for assertions.
struct DumpedRecord {
  char tag;
  std::vector<unsigned char> bytes;
};
std::vector<DumpedRecord> DumpTree(const LoadedLibrary& lib, uint16_t tree, uint16_t session);

// Hex text of bytes, "00 A4 04 00".
std::string Hex(const void* bytes, size_t length);

}  // namespace mirva::test
