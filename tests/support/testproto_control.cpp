// Reading the test library's call log and resolving its test controls.
#include "testproto_control.h"

#include <cstdlib>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace mirva::test {

// Turns the text log of a test library copy into LogLine objects, and lets tests hold and release
// that copy's calls. ReadCallLog passes the file's text to ParseCallLog, and the LogLine
// constructor splits a line into entry name, fields and result; the selection helpers then work on
// copies of those objects. TestProtoControl is separate: it opens the library file itself,
// resolves four exports through the platform wrappers, and keeps its handle until it is destroyed.
LogLine::LogLine(std::string text) : text_(std::move(text)) {
  std::istringstream words(text_);
  std::string word;
  words >> entry_;
  // Set by "->" and cleared by the word after it, so key=value words that follow the result
  // (reply=9000 replyLength=2) are still stored as fields.
  bool resultNext = false;
  while (words >> word) {
    if (word == "->") {
      resultNext = true;
      continue;
    }
    if (resultNext) {
      result_ = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10));
      resultNext = false;
      continue;
    }
    // Splits at the first '=', so a value may hold further ones.
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
      // A value with a blank in it (a path): the word belongs to the field before.
      if (!fields_.empty()) fields_.back().second += " " + word;
      continue;
    }
    fields_.emplace_back(word.substr(0, equals), word.substr(equals + 1));
  }
}

bool LogLine::Has(const std::string& key) const {
  for (const auto& field : fields_) {
    if (field.first == key) return true;
  }
  return false;
}

std::string LogLine::Field(const std::string& key) const {
  for (const auto& field : fields_) {
    if (field.first == key) return field.second;
  }
  return "";
}

uint32_t LogLine::Number(const std::string& key) const {
  // Reads leading decimal digits and stops at anything else: "8" gives 8, but a hex field such as
  // 00A40400 gives 0 and has to be read with Field.
  return static_cast<uint32_t>(std::strtoul(Field(key).c_str(), nullptr, 10));
}

std::string InstallTestProto(const ScratchDir& dir, const std::string& baseName,
                             const std::string& variant) {
  const std::string name = baseName + LibrarySuffix();
  dir.CopyBuilt("protocols/testproto/" + variant + LibrarySuffix(), name);
  return name;
}

CallLog ParseCallLog(const std::string& text) {
  CallLog log;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // getline cuts at the line feed, so a log with CR LF line ends leaves a CR that would stick to
    // the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) log.emplace_back(line);
  }
  return log;
}

CallLog ReadCallLog(const ScratchDir& dir, const std::string& baseName) {
  return ParseCallLog(dir.Read(baseName + ".log"));
}

CallLog CallsTo(const CallLog& log, const std::string& entry) {
  CallLog selected;
  for (const LogLine& line : log) {
    if (line.entry() == entry) selected.push_back(line);
  }
  return selected;
}

size_t CountCalls(const CallLog& log, const std::string& entry) {
  return CallsTo(log, entry).size();
}

std::vector<std::string> EntrySequence(const CallLog& log) {
  std::vector<std::string> names;
  for (const LogLine& line : log) names.push_back(line.entry());
  return names;
}

namespace {
void* OpenModule(const std::string& path) {
#if defined(_WIN32)
  return LoadLibraryA(path.c_str());
#else
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* ModuleSymbol(void* module, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
  return dlsym(module, name);
#endif
}

void CloseModule(void* module) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(module));
#else
  dlclose(module);
#endif
}
}  // namespace

bool IsModuleLoaded(const std::string& path) {
#if defined(_WIN32)
  return GetModuleHandleA(path.c_str()) != nullptr;
#else
  // RTLD_NOLOAD returns a handle only when the module is already mapped, but that handle counts as
  // a reference. Without the dlclose below, the check itself would keep the module mapped.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
#endif
}

TestProtoControl::TestProtoControl(const std::string& path) : handle_(OpenModule(path)) {
  if (handle_ == nullptr) return;
  hold_ = reinterpret_cast<NameFn>(ModuleSymbol(handle_, "TestProtoHold"));
  release_ = reinterpret_cast<NameFn>(ModuleSymbol(handle_, "TestProtoRelease"));
  waitEntered_ = reinterpret_cast<WaitFn>(ModuleSymbol(handle_, "TestProtoWaitEntered"));
  entered_ = reinterpret_cast<CountFn>(ModuleSymbol(handle_, "TestProtoEntered"));
  // loaded() looks at hold_ alone, so clearing it here makes loaded() mean that all four controls
  // were found.
  if (release_ == nullptr || waitEntered_ == nullptr || entered_ == nullptr) hold_ = nullptr;
}

TestProtoControl::~TestProtoControl() {
  if (handle_ != nullptr) CloseModule(handle_);
}

bool TestProtoControl::Hold(const char* entry) const {
  // The controls return 0 for success; a control that was not resolved reads as a failure.
  return hold_ != nullptr && hold_(entry) == 0;
}

bool TestProtoControl::Release(const char* entry) const {
  return release_ != nullptr && release_(entry) == 0;
}

bool TestProtoControl::WaitEntered(const char* entry, uint32_t count) const {
  return waitEntered_ != nullptr && waitEntered_(entry, count) == 0;
}

uint32_t TestProtoControl::Entered(const char* entry) const {
  return entered_ != nullptr ? entered_(entry) : 0;
}

}  // namespace mirva::test
