// Profile (INI) reads through the platform layer. On the Windows target these
// are the system's own profile functions, natively our reader, so every case
// that passes on both targets is a parity check of the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/platform.h"

namespace mirva::test {
namespace {

using namespace std::string_literals;

struct ProfileCase {
  const char* what;
  std::string text;  // file content; "missing" cases write no file
  bool missing;
  const char* section;
  const char* key;
  const char* fallback;  // default of the text read
  int32_t fallbackInt;   // default of the integer read
  uint32_t size;         // buffer size of the text read
  std::string expectedText;
  uint32_t expectedInt;
};

constexpr uint32_t kBig = 256;

// Learnt from the Windows build under Wine (and followed by our reader):
// - ';' starts no comment: ";k=v" is a key named ";k", and text after a value
//   belongs to the value.
// - A line without '=' is a key without value: it reads as the default, and
//   it hides a later "key=value" of the same name.
// - A section given twice: only the first one is searched.
// - A section's name runs from '[' to the last ']' of its line, blanks
//   trimmed; a header without ']' is dropped, its keys stay in the section
//   before. Keys before the first header are in a section named "".
// - Blanks are space, tab, VT, FF and Ctrl-Z (0x1a); CR alone ends a line.
//   Only ASCII letters fold; bytes 0x80-0xFF come back unchanged.
// - A file with a UTF-8 or UTF-16 byte order mark is read in code page
//   1252: other characters, and each broken UTF-8 sequence, become '?'.
// - Names and values end at a NUL byte.
// - Quotes are stripped from the default too, even without a file, and a
//   quoted text cut by the buffer loses one more character.
// - A default made of blanks keeps one blank.
// - Integers: one sign, lower-case 0x/0o/0b prefixes, wrap-around beyond
//   32 bits, digits up to the first other character, the value cut to 29
//   characters first; an empty value gives the default, text gives 0.
const std::vector<ProfileCase>& Cases() {
  static const std::vector<ProfileCase> cases = {
      // Names and layout.
      {"plain", "[Main]\nKey=Value\n", false, "Main", "Key", "dflt", 7, kBig, "Value", 0},
      {"names are case-insensitive", "[mAiN]\nkEy=Value\n", false, "MaIn", "KeY", "dflt", 7, kBig,
       "Value", 0},
      {"blanks around names, '=' and value", "  [Main]  \n  Key  =   Value  \n", false, "Main",
       "Key", "dflt", 7, kBig, "Value", 0},
      {"tabs as blanks", "\t[Main]\t\n\tKey\t=\tValue\t\n", false, "Main", "Key", "dflt", 7, kBig,
       "Value", 0},
      {"blanks the caller passes are trimmed", "[Main]\nKey=Value\n", false, " Main\t", "\tKey ",
       "dflt", 7, kBig, "Value", 0},
      {"blanks inside a value stay", "[Main]\nKey = a  b\t c \n", false, "Main", "Key", "dflt", 7,
       kBig, "a  b\t c", 0},
      {"blanks inside the brackets", "[ Main ]\nKey=Value\n", false, "Main", "Key", "dflt", 7, kBig,
       "Value", 0},
      {"the name ends at the last ']'", "[[Main]]\nKey=Value\n", false, "[Main]", "Key", "dflt", 7,
       kBig, "Value", 0},
      {"a section named \"\" holds keys before the first header", "Key=3\n[Main]\n", false, "",
       "Key", "dflt", 7, kBig, "3", 3},
      {"\"[ ]\" repeats the section named \"\"", "[Main]\n[ ]\nKey=Value\n", false, "Main", "Key",
       "dflt", 7, kBig, "dflt", 7},
      {"text after ']' is ignored", "[Main] trailing\nKey=Value\n", false, "Main", "Key", "dflt", 7,
       kBig, "Value", 0},
      {"a name with an inner blank", "[Main]\nMy Key = 5\n", false, "Main", "My Key", "dflt", 7,
       kBig, "5", 5},
      {"'=' inside a value", "[Main]\nKey=a=b\n", false, "Main", "Key", "dflt", 7, kBig, "a=b", 0},
      {"Ctrl-Z is a blank", "[Main]\nKey=Value\x1a\n", false, "Main", "Key", "dflt", 7, kBig,
       "Value", 0},
      {"NBSP is no blank", "[Main]\nKey=Value\xa0\n", false, "Main", "Key", "dflt", 7, kBig,
       "Value\xa0", 0},
      {"only ASCII letters fold", "[Main]\nK\xe9=1\n", false, "Main", "K\xc9", "dflt", 7, kBig,
       "dflt", 7},
      {"a UTF-8 byte order mark", "\xef\xbb\xbf[Main]\nKey=Value\n", false, "Main", "Key", "dflt",
       7, kBig, "Value", 0},
      // Comments and blank lines.
      {"comment line", "[Main]\n;Key=Old\nKey=Value\n", false, "Main", "Key", "dflt", 7, kBig,
       "Value", 0},
      {"a comment is a key", "[Main]\n;Key=Old\n", false, "Main", ";Key", "dflt", 7, kBig, "Old",
       0},
      {"no comment after a value", "[Main]\nKey=12 ; twelve\n", false, "Main", "Key", "dflt", 7,
       kBig, "12 ; twelve", 12},
      {"blank lines", "\n\n[Main]\n\n   \n\t\nKey=Value\n\n", false, "Main", "Key", "dflt", 7, kBig,
       "Value", 0},
      // Repeats and odd lines.
      {"a key given twice", "[Main]\nKey=First\nKey=Second\n", false, "Main", "Key", "dflt", 7,
       kBig, "First", 0},
      {"a section given twice, key in the first",
       "[Main]\nKey=First\n[Other]\nX=1\n[main]\nKey=Second\n", false, "Main", "Key", "dflt", 7,
       kBig, "First", 0},
      {"a section given twice, key in the second", "[Main]\nA=1\n[Other]\nX=1\n[Main]\nKey=2\n",
       false, "Main", "Key", "dflt", 7, kBig, "dflt", 7},
      {"a line without '='", "[Main]\nKey\n", false, "Main", "Key", "dflt", 7, kBig, "dflt", 7},
      {"a line without '=' hides a later value", "[Main]\nKey\nKey=3\n", false, "Main", "Key",
       "dflt", 7, kBig, "dflt", 7},
      {"an empty value", "[Main]\nKey=\n", false, "Main", "Key", "dflt", 7, kBig, "", 7},
      {"a key before any section", "Key=1\n[Main]\n", false, "Main", "Key", "dflt", 7, kBig, "dflt",
       7},
      {"a header without ']' stays in the previous section", "[Main]\n[Other\nKey=4\n", false,
       "Main", "Key", "dflt", 7, kBig, "4", 4},
      // Quotes.
      {"double quotes", "[Main]\nKey=\"  Quoted  \"\n", false, "Main", "Key", "dflt", 7, kBig,
       "  Quoted  ", 0},
      {"single quotes", "[Main]\nKey='Quoted'\n", false, "Main", "Key", "dflt", 7, kBig, "Quoted",
       0},
      {"unmatched quotes stay", "[Main]\nKey=\"Quoted'\n", false, "Main", "Key", "dflt", 7, kBig,
       "\"Quoted'", 0},
      {"one quote alone stays", "[Main]\nKey=\"\n", false, "Main", "Key", "dflt", 7, kBig, "\"", 0},
      {"empty quotes", "[Main]\nKey=\"\"\n", false, "Main", "Key", "dflt", 7, kBig, "", 7},
      {"quoted number", "[Main]\nKey=\"42\"\n", false, "Main", "Key", "dflt", 7, kBig, "42", 42},
      {"quoted value cut by the buffer", "[Main]\nKey=\"abcdef\"\n", false, "Main", "Key", "dflt",
       7, 7, "abcde", 0},
      {"quoted value in a buffer of 3", "[Main]\nKey=\"ab\"\n", false, "Main", "Key", "dflt", 7, 3,
       "a", 0},
      {"one quoted character in a buffer of 2", "[Main]\nKey=\"a\"\n", false, "Main", "Key", "dflt",
       7, 2, "", 0},
      {"a quoted number of 29 digits", "[Main]\nKey=\"" + std::string(27, '0') + "12\"\n", false,
       "Main", "Key", "dflt", 7, kBig, std::string(27, '0') + "12", 1},
      {"quoted value that just fits", "[Main]\nKey=\"abcdef\"\n", false, "Main", "Key", "dflt", 7,
       8, "abcdef", 0},
      // Line ends.
      {"CRLF", "[Main]\r\nKey=Value\r\nNext=1\r\n", false, "Main", "Key", "dflt", 7, kBig, "Value",
       0},
      {"CR alone", "[Main]\rKey=Value\rNext=1\r", false, "Main", "Key", "dflt", 7, kBig, "Value",
       0},
      {"no newline at the end", "[Main]\nKey=Value", false, "Main", "Key", "dflt", 7, kBig, "Value",
       0},
      {"CR LF runs", "[Main]\r\r\n\nKey=Value\r\n", false, "Main", "Key", "dflt", 7, kBig, "Value",
       0},
      // Integers.
      {"a number", "[Main]\nKey=1234\n", false, "Main", "Key", "dflt", 7, kBig, "1234", 1234},
      {"a plus sign", "[Main]\nKey=+12\n", false, "Main", "Key", "dflt", 7, kBig, "+12", 12},
      {"a minus sign", "[Main]\nKey=-12\n", false, "Main", "Key", "dflt", 7, kBig, "-12",
       0xFFFFFFF4u},
      {"two signs", "[Main]\nKey=--12\n", false, "Main", "Key", "dflt", 7, kBig, "--12", 0},
      {"blank after the sign", "[Main]\nKey=- 12\n", false, "Main", "Key", "dflt", 7, kBig, "- 12",
       0},
      {"leading blanks inside quotes", "[Main]\nKey=\"  12\"\n", false, "Main", "Key", "dflt", 7,
       kBig, "  12", 12},
      {"trailing junk", "[Main]\nKey=12abc\n", false, "Main", "Key", "dflt", 7, kBig, "12abc", 12},
      {"no digits", "[Main]\nKey=abc\n", false, "Main", "Key", "dflt", 7, kBig, "abc", 0},
      {"hexadecimal", "[Main]\nKey=0x1F\n", false, "Main", "Key", "dflt", 7, kBig, "0x1F", 31},
      {"upper-case hexadecimal prefix", "[Main]\nKey=0X1F\n", false, "Main", "Key", "dflt", 7, kBig,
       "0X1F", 0},
      {"a prefix without digits", "[Main]\nKey=0x\n", false, "Main", "Key", "dflt", 7, kBig, "0x",
       0},
      {"control characters before a number", "[Main]\nKey=\"\t\x01 5\"\n", false, "Main", "Key",
       "dflt", 7, kBig, "\t\x01 5", 5},
      {"a sign alone", "[Main]\nKey=-\n", false, "Main", "Key", "dflt", 7, kBig, "-", 0},
      {"octal", "[Main]\nKey=0o17\n", false, "Main", "Key", "dflt", 7, kBig, "0o17", 15},
      {"binary", "[Main]\nKey=0b101\n", false, "Main", "Key", "dflt", 7, kBig, "0b101", 5},
      {"negative hexadecimal", "[Main]\nKey=-0x10\n", false, "Main", "Key", "dflt", 7, kBig,
       "-0x10", 0xFFFFFFF0u},
      {"beyond 32 bits", "[Main]\nKey=4294967298\n", false, "Main", "Key", "dflt", 7, kBig,
       "4294967298", 2},
      {"far beyond 32 bits", "[Main]\nKey=0x123456789\n", false, "Main", "Key", "dflt", 7, kBig,
       "0x123456789", 0x23456789u},
      {"below -2^31", "[Main]\nKey=-2147483649\n", false, "Main", "Key", "dflt", 7, kBig,
       "-2147483649", 0x7FFFFFFFu},
      {"only the first 29 characters count", "[Main]\nKey=" + std::string(28, '0') + "12\n", false,
       "Main", "Key", "dflt", 7, kBig, "000000000000000000000000000012", 1},
      {"a negative default", "[Main]\n", false, "Main", "Key", "dflt", -5, kBig, "dflt",
       0xFFFFFFFBu},
      // Buffers and defaults.
      {"a value longer than the buffer", "[Main]\nKey=LongValue\n", false, "Main", "Key", "dflt", 7,
       5, "Long", 0},
      {"a buffer of one", "[Main]\nKey=LongValue\n", false, "Main", "Key", "dflt", 7, 1, "", 0},
      {"a long line", "[Main]\nKey=" + std::string(5000, 'x') + "\n", false, "Main", "Key", "dflt",
       7, 4000, std::string(3999, 'x'), 0},
      {"a missing file", "", true, "Main", "Key", "Fallback", 7, kBig, "Fallback", 7},
      {"a missing section", "[Other]\nKey=Value\n", false, "Main", "Key", "Fallback", 7, kBig,
       "Fallback", 7},
      {"a missing key", "[Main]\nOther=Value\n", false, "Main", "Key", "Fallback", 7, kBig,
       "Fallback", 7},
      {"an empty file", "", false, "Main", "Key", "Fallback", 7, kBig, "Fallback", 7},
      {"a default cut to the buffer", "[Main]\n", false, "Main", "Key", "Fallback", 7, 4, "Fal", 7},
      {"trailing blanks of a default", "[Main]\n", false, "Main", "Key", "Fallback   ", 7, kBig,
       "Fallback", 7},
      {"a default of blanks", "[Main]\n", false, "Main", "Key", "   ", 7, kBig, " ", 7},
      {"an empty default", "[Main]\n", false, "Main", "Key", "", 7, kBig, "", 7},
      {"a quoted default", "[Main]\n", false, "Main", "Key", "\"Q\"", 7, kBig, "Q", 7},
      {"a quoted default, no file", "", true, "Main", "Key", "\"Q\"", 7, kBig, "Q", 7},
      {"a quoted default cut", "[Main]\n", false, "Main", "Key", "\"abcdef\"", 7, 7, "abcde", 7},
      {"a quote alone as default", "[Main]\n", false, "Main", "Key", "\"", 7, kBig, "\"", 7},
      {"a default keeps its tabs", "[Main]\n", false, "Main", "Key", "Q\t ", 7, kBig, "Q\t", 7},
      // Encodings.
      {"UTF-8 read in code page 1252",
       "\xef\xbb\xbf[Main]\nKey=\xc3\xa9\xe2\x82\xac\xe4\xb8\x80x\n", false, "Main", "Key", "dflt",
       7, kBig, "\xe9\x80?x", 0},
      {"broken UTF-8", "\xef\xbb\xbf[Main]\nKey=a\xc3z\xff\xe9y\xc0\x80z\xed\xa0\x80y\n", false,
       "Main", "Key", "dflt", 7, kBig, "a?z??y??z??y", 0},
      {"UTF-8 beyond the basic plane", "\xef\xbb\xbf[Main]\nKey=\xf0\x9f\x98\x80w\n", false, "Main",
       "Key", "dflt", 7, kBig, "??w", 0},
      {"a byte order mark not at the start", "\n\xef\xbb\xbf[Main]\nKey=Value\n", false, "Main",
       "Key", "dflt", 7, kBig, "dflt", 7},
      {"UTF-16 little-endian", "\xff\xfe[\0M\0]\0\n\0K\0=\0v\0\xe9\0\xac\x20\0\x4e\n\0"s, false,
       "M", "K", "dflt", 7, kBig, "v\xe9\x80?", 0},
      {"UTF-16 big-endian",
       "\xfe\xff\0[\0M\0]\0\n\0K\0=\0"
       "4\0"
       "2"s,
       false, "M", "K", "dflt", 7, kBig, "42", 42},
      {"UTF-16 without byte order mark", "[\0M\0]\0\n\0K\0=\0v\0"s, false, "M", "K", "dflt", 7,
       kBig, "dflt", 7},
      // Bytes that are not text.
      {"a NUL byte ends a value", "[Main]\nKey=Va\0lue\nNext=1\n"s, false, "Main", "Key", "dflt", 7,
       kBig, "Va", 0},
      {"a NUL byte ends a name", "[Main]\nKe\0y=3\n"s, false, "Main", "Ke", "dflt", 7, kBig, "3",
       3},
      {"a NUL byte after a blank", "[Main]\nKe \0y=3\n"s, false, "Main", "Ke", "dflt", 7, kBig,
       "dflt", 7},
  };
  return cases;
}

TEST(ProfileTest, ReadsAsTheWindowsFunctions) {
  ScratchDir dir;
  const std::vector<ProfileCase>& cases = Cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const ProfileCase& c = cases[i];
    SCOPED_TRACE(c.what);
    // One file per case: no case sees another one's file through a cache.
    const std::string name = "case" + std::to_string(i) + ".ini";
    if (!c.missing) dir.Write(name, c.text);
    const std::string path = dir.file(name);

    std::vector<char> buffer(c.size + 1, '#');
    uint32_t length =
        platform::ProfileString(c.section, c.key, c.fallback, buffer.data(), c.size, path.c_str());
    EXPECT_EQ(std::string(buffer.data()), c.expectedText);
    EXPECT_EQ(length, c.expectedText.size());
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
    EXPECT_EQ(platform::ProfileInt(c.section, c.key, c.fallbackInt, path.c_str()), c.expectedInt);
  }
}

std::string ReadKey(const std::string& path, const char* section = "Main") {
  char buffer[64];
  platform::ProfileString(section, "Key", "none", buffer, sizeof buffer, path.c_str());
  return buffer;
}

// Files are parsed once and read from memory afterwards, so what matters is
// that no change of the file is missed, however quick.
TEST(ProfileTest, ReadsSeeEveryRewrite) {
  ScratchDir dir;
  const std::string path = dir.file("cache.ini");
  // Same size, same inode, rewritten within the same clock tick.
  for (int round = 0; round < 20; ++round) {
    const std::string value = round % 2 == 0 ? "even" : "odd!";
    dir.Write("cache.ini", "[Main]\nKey=" + value + "\n");
    EXPECT_EQ(ReadKey(path), value) << "round " << round;
  }
  // A file last changed long ago, then rewritten with the same size.
  namespace fs = std::filesystem;
  const fs::path native(TargetPath(dir.unixPath() + "/cache.ini"));
  dir.Write("cache.ini", "[Main]\nKey=old\n");
  fs::last_write_time(native, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(ReadKey(path), "old");
  EXPECT_EQ(ReadKey(path), "old");
  dir.Write("cache.ini", "[Main]\nKey=new\n");
  EXPECT_EQ(ReadKey(path), "new");
  // Removed, then back; and nothing stale after a flush.
  dir.Remove("cache.ini");
  EXPECT_EQ(ReadKey(path), "none");
  dir.Write("cache.ini", "[Main]\nKey=back\n");
  EXPECT_EQ(ReadKey(path), "back");
  platform::ProfileFlush();
  EXPECT_EQ(ReadKey(path), "back");
}

TEST(ProfileTest, ReadsFromManyFilesInTurn) {
  ScratchDir dir;
  constexpr int kFiles = 7;  // more than are kept parsed at once
  for (int round = 0; round < 3; ++round) {
    for (int f = 0; f < kFiles; ++f) {
      const std::string name = "file" + std::to_string(f) + ".ini";
      if (round != 1 || f % 2 == 0) {
        dir.Write(name, "[Main]\nKey=" + std::to_string(round * 10 + f) + "\n");
      }
    }
    for (int f = 0; f < kFiles; ++f) {
      const std::string path = dir.file("file" + std::to_string(f) + ".ini");
      const int written = round == 1 && f % 2 != 0 ? f : round * 10 + f;
      EXPECT_EQ(ReadKey(path), std::to_string(written)) << "round " << round << " file " << f;
      EXPECT_EQ(platform::ProfileInt("Main", "Key", -1, path.c_str()),
                static_cast<uint32_t>(written));
    }
  }
}

}  // namespace
}  // namespace mirva::test
