// The line language of "mirvactl run": one step per line, "#" starts a
// comment, and a step may end with "-> CODE" to say which result it expects
// (MIRVA_OK when it says nothing; "-> any" accepts every result).
//
//   open LABEL CLIENT LAD          OuvrirSession; LABEL names the session
//   close SESSION                  FermerSession
//   exclusive LABEL ITEM...        DebutExclusivite, ITEM = SESSION:LEVEL with
//                                  LEVEL 1|channel, 2|pad, 3|lad; LABEL names it
//   release EXCLUSIVITY            FinExclusivite
//   send SESSION HEX... [param=N] [max=N] [sw=MASK]   Echange (max: reply
//                                  buffer, 258; sw: the status word the reply
//                                  must end with, x for any digit: 9000, 61xx)
//   write session|lad SESSION HEX...        EcritContexte
//   read session|lad SESSION [max=N]        LitContexte (max: buffer, 1024)
//   dump session|resource SESSION  usDump over the whole tree
//   version                        LireVersion
//   init TYPE INDEX                InitMirva
//   wait MS                        pause (lets the trace timer tick)
//   trace [FILE]                   decode the trace file
//   echo TEXT...                   print TEXT
//
// SESSION and EXCLUSIVITY are labels defined earlier or plain numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvactl {

enum class Verb {
  kOpen,
  kClose,
  kExclusive,
  kRelease,
  kSend,
  kWrite,
  kRead,
  kDump,
  kVersion,
  kInit,
  kWait,
  kTrace,
  kEcho,
};

// A session or exclusivity named by label or given as a number.
struct Reference {
  std::string label;  // empty for a number
  uint16_t number = 0;
};

struct ExclusivityItem {
  Reference session;
  uint16_t level = 0;
};

struct Step {
  int line = 0;
  std::string text;  // the step as written, without comment and expectation
  Verb verb = Verb::kEcho;
  std::optional<uint16_t> expected = uint16_t{0};  // nullopt: any result
  std::string label;                               // open, exclusive
  std::vector<std::string> words;                  // open: client, LAD; echo; trace
  Reference target;                                // session or exclusivity acted on
  std::vector<ExclusivityItem> items;
  std::vector<uint8_t> data;  // send, write
  uint16_t selector = 0;      // context type or tree type
  uint32_t param = 0;         // send: exchange parameter; init: channel type; wait: ms
  uint32_t limit = 0;         // send/read: buffer size; init: channel index
  std::string statusMask;     // send: "9000", "61XX"; empty: no check
};

// Labels known so far and what they name, carried from line to line.
class ScriptParser {
 public:
  // Parses one line; false with a message in error (without the line
  // number). A blank or comment line gives true with *isStep false.
  bool ParseLine(int line, const std::string& text, Step& step, bool& isStep, std::string& error);

 private:
  enum class LabelKind { kSession, kExclusivity };
  bool ParseReference(const std::string& word, LabelKind kind, Reference& ref,
                      std::string& error) const;
  bool ParseVerb(const std::vector<std::string>& words, Step& step, std::string& error);
  bool ParseSessionVerbs(const std::vector<std::string>& words, Step& step, std::string& error);
  bool ParseDataVerbs(const std::vector<std::string>& words, Step& step, std::string& error);
  bool ParseOtherVerbs(const std::vector<std::string>& words, Step& step, std::string& error);
  std::map<std::string, LabelKind> labels_;
};

// The verbs with their arguments, for "help" and error messages.
const char* ScriptSyntax();

}  // namespace mirvactl
