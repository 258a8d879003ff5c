// The pieces of the native profile reader, each with the behaviour of the
// Windows profile functions: turning a file's bytes into ANSI text, parsing
// that text into sections and keys, and answering text and integer reads.
// profile.cpp adds the files and their cache on top.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mirva::platform::profile {

// A file's bytes as the Windows functions see them: a UTF-8 or UTF-16 file
// (known by its byte order mark) converted to the ANSI code page 1252,
// anything else unchanged.
std::string DecodeToAnsi(std::string_view bytes);

// One parsed file. Only the first section of a name and the first key of a
// name within it can be found, so later repeats are not kept.
class ProfileText {
 public:
  explicit ProfileText(std::string_view ansi);

  // The value of key in section; null when the key is absent or was written
  // without '='. Names are trimmed and compared without regard to ASCII case.
  const std::string* Find(std::string_view section, std::string_view key) const;

 private:
  struct Key {
    std::string value;
    bool hasValue = false;
  };
  using Keys = std::unordered_map<std::string, Key>;

  void ParseLine(std::string_view line, Keys*& current);

  std::unordered_map<std::string, Keys> sections_;
};

// GetPrivateProfileStringA over a parsed file (null: the file is missing).
uint32_t ReadString(const ProfileText* text, const char* section, const char* key,
                    const char* defaultValue, char* buffer, uint32_t size);

// GetPrivateProfileIntA over a parsed file (null: the file is missing).
uint32_t ReadInt(const ProfileText* text, const char* section, const char* key,
                 int32_t defaultValue);

// The blanks of profile files: space, tab, VT, FF, CR, LF and Ctrl-Z.
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);

}  // namespace mirva::platform::profile
