// Parsing the line language of "mirvactl run".
#include "script/script.h"

#include <cctype>
#include <sstream>

#include "codes/text.h"
#include "mirva.h"
#include "support/hex.h"

namespace mirvactl {

namespace {

// Turns one line of script text into a Step. ParseLine drops the comment, splits the rest at white
// space, takes a closing '-> CODE' off and passes the remaining words to ParseVerb, which hands
// them to one of three groups of verbs. Bad input gives false and a message in error. labels_
// outlives the line and holds the kind of each label defined so far, so lines must be parsed in
// script order with the same parser; the numbers behind the labels become known when the steps
// run.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

std::string Join(const std::vector<std::string>& words, size_t from) {
  std::string text;
  for (size_t i = from; i < words.size(); ++i) text += (i == from ? "" : " ") + words[i];
  return text;
}

// A label cannot begin with a digit, because ParseReference takes such a word for a number. The
// casts matter: the character functions are undefined for negative char values.
bool IsLabel(const std::string& word) {
  if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_')) {
    return false;
  }
  for (char c : word) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

bool ArgumentCount(const std::vector<std::string>& words, size_t least, size_t most,
                   const char* usage, std::string& error) {
  // words[0] is the verb and does not count; words must not be empty, or the subtraction would
  // wrap around.
  const size_t given = words.size() - 1;
  if (given >= least && given <= most) return true;
  error = "expected '" + std::string(usage) + "', got " + std::to_string(given) +
          (given == 1 ? " argument" : " arguments");
  return false;
}

// Accepts the number or the name, so "2" and "pad" both give 2. Names are matched in lower case,
// and level is unchanged on failure.
bool Level(const std::string& text, uint16_t& level) {
  static const char* const kNames[] = {"channel", "pad", "lad"};
  for (uint16_t i = 1; i <= 3; ++i) {
    if (text == std::to_string(i) || text == kNames[i - 1]) {
      level = i;
      return true;
    }
  }
  return false;
}

// Splits "key=value" words off the end of a data verb.
bool KeyValue(const std::string& word, const char* key, uint32_t limit, uint32_t& value,
              bool& matched, std::string& error) {
  const std::string prefix = std::string(key) + "=";
  matched = word.compare(0, prefix.size(), prefix) == 0;
  // There are three outcomes: another word returns true with matched false, so the caller can try
  // the next option; a good value returns true with matched true; a bad or too large number
  // returns false. With key "max", the word "max=300" stores 300.
  if (!matched) return true;
  std::optional<uint32_t> number = ParseNumber(word.substr(prefix.size()), limit);
  if (!number) {
    error = std::string(key) + " needs a number from 0 to " + std::to_string(limit) + ", got '" +
            word.substr(prefix.size()) + "'";
    return false;
  }
  value = *number;
  return true;
}

bool HexData(const std::string& text, size_t limit, std::vector<uint8_t>& data,
             std::string& error) {
  std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(text);
  if (!bytes) {
    error =
        "expected hex bytes (pairs of digits 0-9 A-F, blanks between pairs), got '" + text + "'";
    return false;
  }
  if (bytes->size() > limit) {
    error = "at most " + std::to_string(limit) + " bytes, got " + std::to_string(bytes->size());
    return false;
  }
  data = std::move(*bytes);
  return true;
}

// sw=9000, sw=61xx: four hex digits, x standing for any.
bool StatusMask(const std::string& word, std::string& mask, bool& matched, std::string& error) {
  matched = word.compare(0, 3, "sw=") == 0;
  if (!matched) return true;
  mask = word.substr(3);
  bool valid = mask.size() == 4;
  for (char& c : mask) {
    const unsigned char u = static_cast<unsigned char>(c);
    valid = valid && (std::isxdigit(u) || c == 'x' || c == 'X');
    // Normalises the mask for the exact comparison in StatusWordMatches: "sw=6a82" gives "6A82"
    // and "sw=61XX" gives "61xx". The error message quotes the word as typed, since mask has been
    // changed by then.
    c = (c == 'x' || c == 'X') ? 'x' : static_cast<char>(std::toupper(u));
  }
  if (!valid) {
    error = "sw needs four hex digits, x for any (sw=9000, sw=61xx), got '" + word.substr(3) + "'";
    return false;
  }
  return true;
}

bool ContextType(const std::string& word, uint16_t& type, std::string& error) {
  if (word == "session")
    type = MIRVA_CONTEXT_SESSION;
  else if (word == "lad")
    type = MIRVA_CONTEXT_LAD;
  else {
    error = "expected 'session' or 'lad' (the context kind), got '" + word + "'";
    return false;
  }
  return true;
}

}  // namespace

// The verbs are also spelled out in ParseVerb, the group parsers and the message for an unknown
// command. A new verb needs its place in all of these, and a case in ScriptRunner::Run.
const char* ScriptSyntax() {
  return "  open LABEL CLIENT LAD            open a session; LABEL names it\n"
         "  close SESSION                    close a session\n"
         "  exclusive LABEL SESSION:LEVEL... take an exclusivity (LEVEL 1|channel, 2|pad, 3|lad)\n"
         "  release EXCLUSIVITY              end an exclusivity\n"
         "  send SESSION HEX... [param=N] [max=N] [sw=9000|sw=61xx]\n"
         "                                   exchange data, print the reply; sw= fails the\n"
         "                                   step unless the reply ends with that status word\n"
         "  write session|lad SESSION HEX... store a context\n"
         "  read session|lad SESSION [max=N] read a context back\n"
         "  dump session|resource SESSION    print a tree read through usDump\n"
         "  version                          library version and identified protocols\n"
         "  init TYPE INDEX                  InitMirva (dedicate to one channel)\n"
         "  wait MS                          pause, letting the trace timer tick\n"
         "  trace [FILE]                     decode the trace file\n"
         "  echo TEXT...                     print TEXT\n"
         "A step may end with '-> CODE' (a name such as MIRVA_E_CONFLICT or CONFLICT, a number,\n"
         "or 'any'); without it the step must return MIRVA_OK. '#' starts a comment.\n"
         "SESSION and EXCLUSIVITY are labels defined earlier, or numbers.\n";
}

bool ScriptParser::ParseReference(const std::string& word, LabelKind kind, Reference& ref,
                                  std::string& error) const {
  const char* kindName = kind == LabelKind::kSession ? "session" : "exclusivity";
  // The first character decides: a digit means a number, anything else a label. A number is
  // checked for range, not for whether such a session or exclusivity exists.
  if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
    std::optional<uint32_t> number = ParseNumber(word, 0xFFFF);
    if (!number) {
      error = std::string("expected a ") + kindName + " number (0 to 65535), got '" + word + "'";
      return false;
    }
    ref = {"", static_cast<uint16_t>(*number)};
    return true;
  }
  auto found = labels_.find(word);
  if (found == labels_.end()) {
    error = std::string("no ") + kindName + " named '" + word + "' (label it with " +
            (kind == LabelKind::kSession ? "open" : "exclusive") + " first, or give a number)";
    return false;
  }
  // Session and exclusivity labels share one name space, and the latest definition of a name sets
  // its kind.
  if (found->second != kind) {
    error = "'" + word + "' names " +
            (found->second == LabelKind::kSession ? "a session" : "an exclusivity") +
            std::string(", not ") + (kind == LabelKind::kSession ? "a session" : "an exclusivity");
    return false;
  }
  // 0 is a placeholder; Resolve sees the label and finds the real number when the step runs.
  ref = {word, 0};
  return true;
}

bool ScriptParser::ParseLine(int line, const std::string& text, Step& step, bool& isStep,
                             std::string& error) {
  isStep = false;
  // Without '#', find gives npos and the whole line is kept. A '#' inside a word starts a comment
  // too. A blank or comment line returns true with isStep false.
  std::vector<std::string> words = Words(text.substr(0, text.find('#')));
  if (words.empty()) return true;
  step = Step{};
  step.line = line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].compare(0, 2, "->") != 0) continue;
    std::vector<std::string> tail(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    // Both "->CONFLICT" and "-> CONFLICT" are read: the first is one word, the second two. The
    // count check below rejects a missing code as well as further words after it.
    std::string code = tail[0].size() > 2 ? tail[0].substr(2) : (tail.size() > 1 ? tail[1] : "");
    const size_t expectedWords = tail[0].size() > 2 ? 1 : 2;
    if (code.empty() || tail.size() != expectedWords) {
      error = "expected one result code after '->' at the end of the line";
      return false;
    }
    if (code == "any") {
      step.expected.reset();
    } else if (std::optional<uint16_t> value = ParseCode(code)) {
      step.expected = *value;
    } else {
      error = "unknown result code '" + code + "' (see 'mirvactl codes')";
      return false;
    }
    // Cuts off the marker and the code, so that the verb parsers do not see them as arguments.
    words.resize(i);
    break;
  }
  if (words.empty()) {
    error = "expected a command before '->'";
    return false;
  }
  // The verb alone ignores case; labels, names and data keep theirs. step.text is built after
  // this, so reports show the lower-case verb, without the comment or the expected code.
  for (char& c : words[0]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  step.text = Join(words, 0);
  if (!ParseVerb(words, step, error)) return false;
  isStep = true;
  return true;
}

bool ScriptParser::ParseVerb(const std::vector<std::string>& words, Step& step,
                             std::string& error) {
  const std::string& verb = words[0];
  if (verb == "open" || verb == "close" || verb == "exclusive" || verb == "release") {
    return ParseSessionVerbs(words, step, error);
  }
  if (verb == "send" || verb == "write" || verb == "read" || verb == "dump") {
    return ParseDataVerbs(words, step, error);
  }
  return ParseOtherVerbs(words, step, error);
}

bool ScriptParser::ParseSessionVerbs(const std::vector<std::string>& words, Step& step,
                                     std::string& error) {
  const std::string& verb = words[0];
  if (verb == "open") {
    if (!ArgumentCount(words, 3, 3, "open LABEL CLIENT LAD", error)) return false;
    if (!IsLabel(words[1])) {
      error = "expected a label (a letter, then letters, digits or _) after 'open', got '" +
              words[1] + "'";
      return false;
    }
    step.verb = Verb::kOpen;
    step.label = words[1];
    step.words = {words[2], words[3]};
    // Recorded while parsing, whether or not the open will succeed; a failed open shows up in
    // Resolve when the label is used.
    labels_[step.label] = LabelKind::kSession;
    return true;
  }
  if (verb == "close" || verb == "release") {
    const bool close = verb == "close";
    if (!ArgumentCount(words, 1, 1, close ? "close SESSION" : "release EXCLUSIVITY", error)) {
      return false;
    }
    step.verb = close ? Verb::kClose : Verb::kRelease;
    return ParseReference(words[1], close ? LabelKind::kSession : LabelKind::kExclusivity,
                          step.target, error);
  }
  // exclusive LABEL ITEM...
  if (!ArgumentCount(words, 2, 255, "exclusive LABEL SESSION:LEVEL...", error)) return false;
  if (!IsLabel(words[1])) {
    error = "expected a label after 'exclusive', got '" + words[1] + "'";
    return false;
  }
  step.verb = Verb::kExclusive;
  step.label = words[1];
  std::string list = Join(words, 2);
  // Commas count as blanks, so "a:1,b:pad" and "a:1 b:pad" give the same two items.
  for (char& c : list) c = c == ',' ? ' ' : c;
  for (const std::string& item : Words(list)) {
    const size_t colon = item.find(':');
    ExclusivityItem parsed;
    // The colon test comes first: with npos, colon + 1 would wrap to 0 and the whole item would be
    // read as a level.
    if (colon == std::string::npos || !Level(item.substr(colon + 1), parsed.level)) {
      error = "expected SESSION:LEVEL with LEVEL 1|channel, 2|pad or 3|lad, got '" + item + "'";
      return false;
    }
    if (!ParseReference(item.substr(0, colon), LabelKind::kSession, parsed.session, error)) {
      return false;
    }
    step.items.push_back(parsed);
  }
  // An argument made of commas alone passes the count check but leaves no items.
  if (step.items.empty()) {
    error = "expected at least one SESSION:LEVEL item";
    return false;
  }
  labels_[step.label] = LabelKind::kExclusivity;
  return true;
}

bool ScriptParser::ParseDataVerbs(const std::vector<std::string>& words, Step& step,
                                  std::string& error) {
  const std::string& verb = words[0];
  if (verb == "dump") {
    if (!ArgumentCount(words, 2, 2, "dump session|resource SESSION", error)) return false;
    step.verb = Verb::kDump;
    if (words[1] == "session")
      step.selector = MIRVA_TREE_SESSION;
    else if (words[1] == "resource")
      step.selector = MIRVA_TREE_RESOURCE;
    else {
      error = "expected 'session' or 'resource' (the tree) after 'dump', got '" + words[1] + "'";
      return false;
    }
    return ParseReference(words[2], LabelKind::kSession, step.target, error);
  }
  const bool send = verb == "send";
  // Position of the session word: send has it right after the verb, write and read after the
  // context kind. The same value serves as the least number of arguments.
  const size_t first = send ? 1 : 2;
  const char* usage = send ? "send SESSION HEX... [param=N] [max=N] [sw=MASK]"
                           : (verb == "write" ? "write session|lad SESSION HEX..."
                                              : "read session|lad SESSION [max=N]");
  if (!ArgumentCount(words, first, 1000000, usage, error)) return false;
  if (!send && !ContextType(words[1], step.selector, error)) return false;
  if (!ParseReference(words[first], LabelKind::kSession, step.target, error)) return false;
  step.verb = send ? Verb::kSend : (verb == "write" ? Verb::kWrite : Verb::kRead);
  step.limit = send ? 258 : 1024;
  std::string hex;
  for (size_t i = first + 1; i < words.size(); ++i) {
    bool matched = false;
    // Each helper is tried while no earlier one matched, so options and hex words may be mixed and
    // a repeated option takes its last value. Write has no options, so "max=5" there is passed on
    // as hex data. The caps of 65535 on param and on read's max let the runner narrow both to 16
    // bits.
    if (step.verb != Verb::kWrite &&
        !KeyValue(words[i], "max", send ? 1u << 20 : 65535u, step.limit, matched, error)) {
      return false;
    }
    if (!matched && send && !KeyValue(words[i], "param", 0xFFFF, step.param, matched, error)) {
      return false;
    }
    if (!matched && send && !StatusMask(words[i], step.statusMask, matched, error)) return false;
    if (matched) continue;
    if (step.verb == Verb::kRead) {
      error = "expected 'max=N' after the session, got '" + words[i] + "'";
      return false;
    }
    hex += (hex.empty() ? "" : " ") + words[i];
  }
  // Read takes no data and ends here. The 65535 limit for write lets the runner hold the size in
  // 16 bits.
  return step.verb == Verb::kRead || HexData(hex, send ? 1u << 20 : 65535u, step.data, error);
}

bool ScriptParser::ParseOtherVerbs(const std::vector<std::string>& words, Step& step,
                                   std::string& error) {
  const std::string& verb = words[0];
  if (verb == "version") {
    step.verb = Verb::kVersion;
    return ArgumentCount(words, 0, 0, "version", error);
  }
  if (verb == "init") {
    if (!ArgumentCount(words, 2, 2, "init TYPE INDEX", error)) return false;
    std::optional<uint32_t> type = ParseNumber(words[1], 0xFFFF);
    std::optional<uint32_t> index = ParseNumber(words[2], 0xFFFF);
    if (!type || !index) {
      error = "expected two numbers from 0 to 65535 after 'init'";
      return false;
    }
    step.verb = Verb::kInit;
    // param and limit are borrowed for type and index; ScriptRunner::Init reads them back in the
    // same way.
    step.param = *type;
    step.limit = *index;
    return true;
  }
  if (verb == "wait") {
    if (!ArgumentCount(words, 1, 1, "wait MS", error)) return false;
    // 600000 ms is ten minutes. ScriptRunner::Wait adds 999 to the value when rounding up, which
    // cannot overflow at this size.
    std::optional<uint32_t> ms = ParseNumber(words[1], 600000);
    if (!ms) {
      error = "expected milliseconds from 0 to 600000 after 'wait', got '" + words[1] + "'";
      return false;
    }
    step.verb = Verb::kWait;
    step.param = *ms;
    return true;
  }
  if (verb == "trace") {
    if (!ArgumentCount(words, 0, 1, "trace [FILE]", error)) return false;
    step.verb = Verb::kTrace;
    // Left empty without FILE, which makes the runner use its current default trace name.
    step.words.assign(words.begin() + 1, words.end());
    return true;
  }
  if (verb == "echo") {
    step.verb = Verb::kEcho;
    // Holds one element even without text, so echo alone prints an empty line.
    step.words = {Join(words, 1)};
    return true;
  }
  error = "unknown command '" + verb +
          "' (expected open, close, exclusive, release, send, write, read, dump, version, init, "
          "wait, trace or echo)";
  return false;
}

}  // namespace mirvactl
