// The spy's log: one line per call, appended to the file named by
// MIRVA_SPY_LOG (nothing is written when it is not set). Exchange and
// context data appear as lengths unless MIRVA_SPY_DATA is 1: they can hold
// PINs and keys.
//
// Line format:
//   TIME tid N EXPORT(arg=value, ...) -> 0xCODE NAME, N us
// where TIME is the UTC time the call started (2026-01-31T12:34:56.789Z)
// and N the id of the calling thread;
// an argument written by the call shows "in=>out" (or "=>out" when it
// is only written), a null pointer shows "null", texts are quoted, and data
// (with MIRVA_SPY_DATA=1) shows as [hex bytes] once the call succeeded.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mirvaspy {

void WriteLogLine(const std::string& line);
bool DataWanted();

// "0x2000 MIRVA_E_UNKNOWN_LAD" from the library's table of result codes.
std::string ResultText(uint16_t code);
// "\"CLIENT1\"" (at most max characters), or "null".
std::string Quoted(const char* text, size_t max);
// "[00 A4 04 00]".
std::string Bytes(const void* data, size_t length);
// "2026-01-31T12:34:56.789Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point when);
// What starts every line: the time and "tid N ".
std::string LinePrefix(std::chrono::system_clock::time_point when);

// Measures one forwarded call and writes its line.
class CallRecord {
 public:
  explicit CallRecord(const char* name) noexcept;
  // Ends the measurement; call right after the real call returned.
  void Stop();
  void Arg(const std::string& name, const std::string& value);
  void Write(uint16_t result);

 private:
  std::string line_;
  bool first_ = true;
  std::chrono::steady_clock::time_point start_;
  std::chrono::system_clock::time_point wallStart_;
  std::chrono::steady_clock::duration elapsed_{};
};

}  // namespace mirvaspy
