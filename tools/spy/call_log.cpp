// Writing the spy's log lines.
#include "call_log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "os.h"
#include "platform/platform.h"
#include "shared/result_codes.h"

namespace mirvaspy {

namespace {

struct LogSettings {
  std::string path = tool_os::GetEnv("MIRVA_SPY_LOG");
  bool data = tool_os::GetEnv("MIRVA_SPY_DATA") == "1";
};

const LogSettings& Settings() {
  static const LogSettings settings;
  return settings;
}

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

// Once per load, however many lines are lost: the application's own output
// stays readable.
void ReportUnopenedLog(const std::string& path) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fprintf(stderr,
               "mirvaspy: cannot open the log %s (no regular file can be written there); calls "
               "are not logged\n",
               path.c_str());
}

}  // namespace

void WriteLogLine(const std::string& line) {
  const LogSettings& settings = Settings();
  if (settings.path.empty()) return;
  // Opened per line, as the library opens its files: never waiting on a
  // FIFO, and only a regular file is written. The file stays complete
  // whenever the process stops, and lines of concurrent calls never mix.
  std::lock_guard<std::mutex> lock(LogMutex());
  const std::string text = line + "\n";
  if (!mirva::platform::AppendToFile(settings.path.c_str(), text.data(), text.size())) {
    ReportUnopenedLog(settings.path);
  }
}

bool DataWanted() {
  return Settings().data;
}

std::string ResultText(uint16_t code) {
  char number[8];
  std::snprintf(number, sizeof number, "0x%04X", code);
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(code);
  return std::string(number) + " " + (info != nullptr ? info->name : "(protocol library's)");
}

std::string Quoted(const char* text, size_t max) {
  if (text == nullptr) return "null";
  size_t length = 0;
  while (length < max && text[length] != '\0') ++length;
  return "\"" + std::string(text, length) +
         (length == max && text[length] != '\0' ? "...\"" : "\"");
}

std::string Bytes(const void* data, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string text = "[";
  for (size_t i = 0; i < length; ++i) {
    if (i != 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text + "]";
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(when);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss time{millis - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

std::string LinePrefix(std::chrono::system_clock::time_point when) {
  return UtcTimestamp(when) + " tid " + std::to_string(tool_os::ThreadId()) + " ";
}

CallRecord::CallRecord(const char* name) noexcept
    : start_(std::chrono::steady_clock::now()), wallStart_(std::chrono::system_clock::now()) {
  try {
    line_ = LinePrefix(wallStart_) + name + "(";
  } catch (...) {
  }
}

void CallRecord::Stop() {
  elapsed_ = std::chrono::steady_clock::now() - start_;
}

void CallRecord::Arg(const std::string& name, const std::string& value) {
  // Values written by the call come as "=>out" and need no "=" of their own.
  const bool outValue = value.compare(0, 2, "=>") == 0;
  line_ += (first_ ? "" : ", ") + name + (outValue ? "" : "=") + value;
  first_ = false;
}

void CallRecord::Write(uint16_t result) {
  const long long us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed_).count();
  WriteLogLine(line_ + ") -> " + ResultText(result) + ", " + std::to_string(us) + " us");
}

}  // namespace mirvaspy
