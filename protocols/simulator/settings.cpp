// Reading the [Simulateur] section through the same profile functions the
// manager uses. The PIN passes through one stack buffer, wiped after use.
#include "settings.h"

#include <cstring>

#include "codes.h"
#include "platform/platform.h"

namespace mirva::sim {
namespace {

constexpr uint32_t kTextSize = 64;

// A value of at most kTextSize - 1 characters; empty when the key is missing.
struct SettingText {
  char text[kTextSize] = {};
  SettingText(const char* key, const char* path) {
    platform::ProfileString(kSettingsSection, key, "", text, kTextSize, path);
  }
  ~SettingText() { WipeBytes(text, sizeof text); }
  SettingText(const SettingText&) = delete;
  SettingText& operator=(const SettingText&) = delete;
  bool empty() const { return text[0] == '\0'; }
  size_t size() const { return std::strlen(text); }
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

int DigitValue(char c, uint32_t base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value >= 0 && static_cast<uint32_t>(value) < base ? value : -1;
}

// An empty or missing key keeps value; a bad one gives false.
bool ReadNumber(const char* key, uint32_t max, const char* path, uint32_t& value) {
  SettingText setting(key, path);
  return setting.empty() || ParseSettingNumber(setting.text, max, value);
}

bool ReadText(const char* key, size_t maxLength, const char* path, std::string& value) {
  SettingText setting(key, path);
  if (setting.empty()) return true;
  if (setting.size() > maxLength) return false;
  value = setting.text;
  return true;
}

bool ReadPin(const char* path, SecretText& pin) {
  SettingText setting("Pin", path);
  if (setting.empty()) return true;
  if (setting.size() > SecretText::kMaxLength) return false;
  pin = SecretText(setting.text);
  return true;
}

}  // namespace

bool ParseSettingNumber(const char* text, uint32_t max, uint32_t& value) {
  while (IsBlank(*text)) ++text;
  uint32_t base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  uint64_t parsed = 0;
  bool anyDigit = false;
  for (; DigitValue(*text, base) >= 0; ++text) {
    parsed = parsed * base + static_cast<uint64_t>(DigitValue(*text, base));
    if (parsed > max) return false;
    anyDigit = true;
  }
  while (IsBlank(*text)) ++text;
  if (!anyDigit || *text != '\0') return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

uint16_t LoadSettings(const char* iniPath, Settings& settings) {
  Settings read = settings;
  uint32_t tries = read.pinTries;
  bool ok = ReadPin(iniPath, read.pin) && ReadNumber("PinTries", kMaxPinTries, iniPath, tries) &&
            tries >= 1 && ReadText("Serial", kMaxSerialLength, iniPath, read.serial) &&
            ReadNumber("Seed", UINT32_MAX, iniPath, read.seed) &&
            ReadNumber("LatencyMs", kMaxLatencyMs, iniPath, read.latencyMs);
  // This library's copy of the profile reader keeps the parsed file: drop it
  // so that nothing stays allocated.
  platform::ProfileFlush();
  if (!ok) return kBadSettings;
  read.pinTries = static_cast<uint8_t>(tries);
  settings = read;
  return kOk;
}

}  // namespace mirva::sim
