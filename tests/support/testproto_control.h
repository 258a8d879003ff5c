// Tests' side of the scriptable test protocol library: installing copies of
// it, reading its call log, and holding its calls from a test.
//
// Log lines look like "ProConnect type=2 index=1 chars=3132... -> 0" (the
// full format is at the top of protocols/testproto/call_log.h): the entry
// name, key=value fields, " -> ", the result in decimal, and for ProExchange
// further fields after the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace mirva::test {

class LogLine {
 public:
  explicit LogLine(std::string text);

  const std::string& text() const { return text_; }
  // "ProConnect", "ProExchange", ...
  const std::string& entry() const { return entry_; }
  bool Has(const std::string& key) const;
  // The field's text; empty when absent.
  std::string Field(const std::string& key) const;
  // The field read as a decimal number; 0 when absent.
  uint32_t Number(const std::string& key) const;
  // The number after " -> ".
  uint32_t Result() const { return result_; }

 private:
  std::string text_;
  std::string entry_;
  std::vector<std::pair<std::string, std::string>> fields_;
  uint32_t result_ = 0;
};

using CallLog = std::vector<LogLine>;

// Variants of the library in the build tree.
inline constexpr const char* kTestProto = "testproto";
inline constexpr const char* kTestProtoNoExchange = "testproto_noexchange";
inline constexpr const char* kTestProtoNoIdent = "testproto_noident";

// Copies a variant into dir as <baseName><suffix>; returns that file name.
// The copy answers from section [<baseName>] and logs to <baseName>.log.
std::string InstallTestProto(const ScratchDir& dir, const std::string& baseName,
                             const std::string& variant = kTestProto);

// The call log of the copy named baseName in dir (empty when not written).
CallLog ReadCallLog(const ScratchDir& dir, const std::string& baseName);
// Splits log text into lines.
CallLog ParseCallLog(const std::string& text);
CallLog CallsTo(const CallLog& log, const std::string& entry);
size_t CountCalls(const CallLog& log, const std::string& entry);
// The entry names in log order, e.g. {"ProIdentify", "ProInit"}.
std::vector<std::string> EntrySequence(const CallLog& log);

// True while the file at path (target form) is mapped in this process.
bool IsModuleLoaded(const std::string& path);

// The test controls of a copy, resolved by loading the same file the manager
// loads (the same module). Holding it keeps the module mapped: destroy it
// before asserting that an unload released the library.
class TestProtoControl {
 public:
  // path in the target's form, e.g. dir.file("proto5.dll").
  explicit TestProtoControl(const std::string& path);
  ~TestProtoControl();
  TestProtoControl(const TestProtoControl&) = delete;
  TestProtoControl& operator=(const TestProtoControl&) = delete;

  bool loaded() const { return hold_ != nullptr; }
  // Calls of entry ("ProExchange") block until Release.
  bool Hold(const char* entry) const;
  bool Release(const char* entry) const;
  // Blocks until count calls of entry have entered (false after a long limit).
  bool WaitEntered(const char* entry, uint32_t count) const;
  uint32_t Entered(const char* entry) const;

 private:
  using NameFn = uint16_t(
#if defined(_WIN32)
      __stdcall
#endif
          *)(const char*);
  using WaitFn = uint16_t(
#if defined(_WIN32)
      __stdcall
#endif
          *)(const char*, uint32_t);
  using CountFn = uint32_t(
#if defined(_WIN32)
      __stdcall
#endif
          *)(const char*);

  void* handle_ = nullptr;
  NameFn hold_ = nullptr;
  NameFn release_ = nullptr;
  WaitFn waitEntered_ = nullptr;
  CountFn entered_ = nullptr;
};

}  // namespace mirva::test
