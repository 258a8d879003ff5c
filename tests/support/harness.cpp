// Test harness implementation for both targets.
#include "harness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace mirva::test {

// Gives tests one set of helpers for both targets: paths, scratch directories, environment
// variables, and loading and dumping the real library. Callers and ScratchDir keep paths in Unix
// form, and TargetPath converts them just before a file or loader call. The usual order is to fill
// a ScratchDir, point the environment at it, then construct a LoadedLibrary, which binds the
// exports that Initialise and DumpTree call.
const char* LibrarySuffix() {
#if defined(_WIN32)
  return ".dll";
#else
  return ".so";
#endif
}

std::string TargetPath(const std::string& unixPath) {
#if defined(_WIN32)
  // Only absolute Unix paths are converted, \"/tmp/a\" becoming \"Z:\\tmp\\a\". A converted path
  // no longer starts with a slash, so converting it again changes nothing.
  if (unixPath.empty() || unixPath[0] != '/') return unixPath;
  std::string converted = "Z:" + unixPath;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
#else
  return unixPath;
#endif
}

std::string BuildFile(const std::string& relative) {
  return TargetPath(std::string(MIRVA_BUILD_DIR) + "/" + relative);
}

namespace {
std::string TempRoot() {
#if defined(_WIN32)
  // Under Wine the Unix /tmp is reachable through Z:.
  return "/tmp";
#else
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the scratch directories would land in the file
  // system root.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
#endif
}

int ProcessId() {
#if defined(_WIN32)
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

fs::path Native(const std::string& unixPath) {
  return fs::path(TargetPath(unixPath));
}
}  // namespace

ScratchDir::ScratchDir() {
  // Shared by all instances and atomic, so directories made at the same time by several threads
  // get different numbers.
  static std::atomic<int> counter{0};
  for (;;) {
    std::ostringstream name;
    name << TempRoot() << "/mirva-test-" << ProcessId() << "-" << counter++;
    std::error_code error;
    // create_directories returns false for a directory that already exists, so one left by an
    // earlier process with the same id is skipped and the next number tried.
    if (fs::create_directories(Native(name.str()), error)) {
      path_ = name.str();
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(Native(path_), error);
}

std::string ScratchDir::dir() const {
#if defined(_WIN32)
  return TargetPath(path_) + "\\";
#else
  return path_ + "/";
#endif
}

std::string ScratchDir::file(const std::string& name) const {
  return dir() + name;
}

void ScratchDir::Write(const std::string& name, const std::string& text) const {
  // Binary mode keeps the text's \\r\\n line ends as they are; text mode on Windows would turn
  // each into \\r\\r\\n.
  std::ofstream out(Native(path_ + "/" + name), std::ios::binary);
  out << text;
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(Native(path_ + "/" + name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  std::error_code error;
  return fs::exists(Native(path_ + "/" + name), error);
}

void ScratchDir::Remove(const std::string& name) const {
  std::error_code error;
  fs::remove(Native(path_ + "/" + name), error);
}

void ScratchDir::CopyBuilt(const std::string& relative, const std::string& name) const {
  // mingw's libstdc++ refuses overwrite_existing ("File exists"): remove first.
  const fs::path target = Native(path_ + "/" + name);
  fs::remove(target);
  fs::copy_file(fs::path(BuildFile(relative)), target);
}

void ScratchDir::CopyFrom(const std::string& unixPath, const std::string& name) const {
  const fs::path target = Native(path_ + "/" + name);
  fs::remove(target);
  fs::copy_file(Native(unixPath), target);
}

void ScratchDir::MakeDir(const std::string& name) const {
  fs::create_directories(Native(path_ + "/" + name));
}

std::string LibraryFileName() {
  return fs::path(MIRVA_LIBRARY_FILE).filename().string();
}

void SetEnv(const char* name, const char* value) {
#if defined(_WIN32)
  // Windows keeps two environments, the process's and the C runtime's copy, and this call changes
  // only the first. _putenv updates the second, where \"NAME=\" with nothing after it removes the
  // variable.
  SetEnvironmentVariableA(name, value);
  std::string assignment = std::string(name) + "=" + (value != nullptr ? value : "");
  _putenv(assignment.c_str());
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

void SleepDispatching(uint32_t milliseconds) {
#if defined(_WIN32)
  // The sum may wrap with the tick counter. The loop compares the signed difference, so until = 5
  // with a current tick of 0xFFFFFFFB still gives 10 ms to go.
  const DWORD until = GetTickCount() + milliseconds;
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  } while (static_cast<int32_t>(until - GetTickCount()) > 0);
#else
  usleep(milliseconds * 1000);
#endif
}

void PointLibraryAt(const ScratchDir& dir) {
  PointLibraryAtPath(dir.unixPath());
}

void PointLibraryAtPath(const std::string& unixPath) {
#if defined(_WIN32)
  // C:\windows holds no mirva.ini, so the per-user directory HOMEDRIVE +
  // HOMEPATH + (WINDIR after its drive) is used: with HOMEDRIVE Z: and no
  // HOMEPATH that is the scratch directory itself.
  std::string windows = TargetPath(unixPath);
  SetEnv("WINDIR", windows.c_str());
  SetEnv("HOMEDRIVE", "Z:");
  SetEnv("HOMEPATH", nullptr);
#else
  SetEnv("WINDIR", unixPath.c_str());
#endif
}

LoadedLibrary::LoadedLibrary(const std::string& path)
    : path_(path.empty() ? TargetPath(MIRVA_LIBRARY_FILE) : path) {
#if defined(_WIN32)
  handle_ = LoadLibraryA(path_.c_str());
#else
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
  // RTLD_LOCAL keeps the library's symbols from satisfying lookups of libraries loaded later.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) std::fprintf(stderr, "dlopen: %s\n", dlerror());
#endif
  if (handle_ == nullptr) return;
  // handle_ must be set before this, since Symbol returns null without it. After a failed load
  // nothing is bound, so check loaded() before calling an export.
  Bind([this](const char* name) { return Symbol(name); });
}

LoadedLibrary::~LoadedLibrary() {
  Unload();
}

void* LoadedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

uint16_t Initialise(const LoadedLibrary& lib) {
  char version[4];
  // The array has to hold as many entries as count announces; its content is dropped and only the
  // code is kept.
  MirvaIdentEntry entries[4];
  uint16_t count = 4;
  return lib.LireVersion(version, &count, entries);
}

bool LoadedLibrary::Unload() {
  // A second call, such as the destructor's after an explicit Unload, does nothing and reports
  // true.
  if (handle_ == nullptr) return true;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
  HMODULE still = nullptr;
  // The flag makes this a pure lookup that takes no reference; a zero result means that no module
  // of that path is left.
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path_.c_str(), &still) ==
         0;
#else
  dlclose(handle_);
  handle_ = nullptr;
  // RTLD_NOLOAD finds the library only if it is still resident, but a hit adds a reference, which
  // the dlclose below gives back.
  void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still == nullptr) return true;
  dlclose(still);
  return false;
#endif
}

const void* UnreadableAddress() {
#if defined(_WIN32)
  // The page is made at the first call and kept for the life of the process, so later calls return
  // the same address.
  static void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
  static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
  return page;
}

std::vector<DumpedRecord> DumpTree(const LoadedLibrary& lib, uint16_t tree, uint16_t session) {
  std::vector<DumpedRecord> records;
  uint16_t index = 1;
  // The call moves index on, and 0 ends the walk. The record limit stops a walk whose index never
  // returns to 0.
  while (index != 0 && records.size() < 100000) {
    unsigned char buffer[128] = {};
    // size goes in as the buffer's capacity and comes back as the record's length, so it is set
    // afresh for each record.
    uint16_t size = sizeof buffer;
    uint16_t result = lib.usDump(tree, session, &index, &size, buffer);
    if (result != 0) break;
    DumpedRecord record{};
    static const char kTags[] = "?$#-%@&";
    // The kind is told from the record length alone: 50 bytes gives kTags[5], '@', the tag
    // FindLadRecord looks for. A changed record size needs a changed case here.
    switch (size) {
      case 60:
        record.tag = kTags[1];
        break;
      case 64:
        record.tag = kTags[2];
        break;
      case 90:
        record.tag = kTags[3];
        break;
      case 44:
        record.tag = kTags[4];
        break;
      case 50:
        record.tag = kTags[5];
        break;
      case 11:
        record.tag = kTags[6];
        break;
      default:
        record.tag = '?';
        break;
    }
    record.bytes.assign(buffer, buffer + size);
    records.push_back(record);
  }
  return records;
}

std::string Hex(const void* bytes, size_t length) {
  std::string text;
  const auto* p = static_cast<const unsigned char*>(bytes);
  char part[4];
  for (size_t i = 0; i < length; ++i) {
    // The separator goes before each byte but the first, so 00 A4 gives \"00 A4\" with no trailing
    // space. part holds the space, two digits and the terminator.
    std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", p[i]);
    text += part;
  }
  return text;
}

}  // namespace mirva::test
