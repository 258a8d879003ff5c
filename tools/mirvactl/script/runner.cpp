// Running script steps through the library's exports.
#include "script/runner.h"

#include <cstdio>
#include <vector>

#include "codes/status_text.h"
#include "codes/text.h"
#include "library/config_names.h"
#include "library/dump_walk.h"
#include "os.h"
#include "render/records.h"
#include "render/render.h"
#include "support/hex.h"
#include "support/read_file.h"

namespace mirvactl {

namespace {

// Executes parsed script steps one at a time. Run picks a handler by verb; a handler that calls
// the library turns labels into numbers with Resolve where it needs them, then hands the result
// code to Report, which prints the step and decides whether it passed. Numbers given out by open
// and exclusive are kept in maps for later steps, so steps must run in script order on the same
// runner. stepLibrary_ has to be set before Report, since it selects how a protocol code is named.
// Trace, wait and echo print for themselves and skip Report.
std::string Indent(const std::string& text, const char* prefix) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += prefix + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

std::string Bytes(const uint8_t* data, size_t length) {
  return std::to_string(length) + (length == 1 ? " byte" : " bytes") +
         (length == 0 ? "" : ": " + HexText(data, length));
}

}  // namespace

std::string VersionText(const char version[4]) {
  return std::string(version, 2) + "." + std::string(version + 2, 2);
}

LibraryVersion ReadLibraryVersion(const MirvaLibrary& library) {
  LibraryVersion read;
  char version[4] = {};
  std::vector<MirvaIdentEntry> entries(256);
  uint16_t count = static_cast<uint16_t>(entries.size());
  read.status = library.LireVersion(version, &count, entries.data());
  read.version = VersionText(version);
  // count went in as the capacity of 256. It becomes 0 for MIRVA_E_INVALID and the whole table for
  // MIRVA_E_SIZE; for other codes the library's value stands. The resize then caps it, so a larger
  // count cannot grow the table with blank entries.
  if (read.status == MIRVA_E_INVALID) count = 0;
  if (read.status == MIRVA_E_SIZE) count = static_cast<uint16_t>(entries.size());
  entries.resize(count < entries.size() ? count : entries.size());
  read.protocols = std::move(entries);
  return read;
}

// Compares the reply's last two bytes digit by digit with the mask, where x accepts any digit: a
// reply ending in 61 10 passes "61xx" and fails "9000". The mask must hold at least four
// characters, with letters in the case HexText writes; StatusMask prepares it with upper-case
// digits and a lower-case x. reason is written on failure alone.
bool StatusWordMatches(const uint8_t* reply, size_t length, const std::string& mask,
                       std::string& reason) {
  if (length < 2) {
    reason = "the reply has no status word, expected " + mask;
    return false;
  }
  const std::string status = HexText(reply + length - 2, 2);  // "90 00"
  const std::string digits = status.substr(0, 2) + status.substr(3, 2);
  for (size_t i = 0; i < 4; ++i) {
    if (mask[i] != 'x' && mask[i] != digits[i]) {
      reason = "status word " + digits + ", expected " + mask;
      return false;
    }
  }
  return true;
}

// initLibrary_ is computed from the member iniPath_, since the parameter has been moved from by
// then; iniPath_ must therefore stay declared before initLibrary_ in the class.
ScriptRunner::ScriptRunner(const MirvaLibrary& library, std::string iniPath, bool json)
    : library_(library),
      iniPath_(std::move(iniPath)),
      initLibrary_(InitialisationLibrary(iniPath_)),
      json_(json) {
  for (const ConfiguredLad& lad : ConfiguredLads(iniPath_)) {
    // The channel is the section name up to its first dot, or the whole name when it has none.
    // emplace keeps an existing entry, so a name or alias that occurs twice stays with the first
    // channel.
    const std::string channel = lad.section.substr(0, lad.section.find('.'));
    ladChannels_.emplace(lad.name, channel);
    for (const std::string& alias : lad.aliases) ladChannels_.emplace(alias, channel);
  }
}

// Falls back to the initialisation library for sessions with no recorded channel, such as a plain
// number that no open step returned, or a LAD name absent from the configuration.
std::string ScriptRunner::LibraryOfSession(uint16_t session) const {
  auto found = sessionChannels_.find(session);
  return found == sessionChannels_.end() ? initLibrary_ : ChannelLibrary(found->second, iniPath_);
}

// A reference without a label carries its number directly. A label has already been accepted by
// the parser, so its absence from the map means that the step defining it failed or did not run;
// number is then left alone and the caller must give up before calling the library.
bool ScriptRunner::Resolve(const Reference& ref, const std::map<std::string, uint16_t>& bound,
                           uint16_t& number) const {
  if (ref.label.empty()) {
    number = ref.number;
    return true;
  }
  auto found = bound.find(ref.label);
  if (found == bound.end()) {
    std::fprintf(stderr, "mirvactl: '%s' has no number: the step that should give it failed\n",
                 ref.label.c_str());
    return false;
  }
  number = found->second;
  return true;
}

bool ScriptRunner::Report(const Step& step, uint16_t result, const std::string& details,
                          const Fields& fields, const std::string& failure) const {
  // An empty step.expected accepts any result code; this is what '-> any' produces.
  const bool expected = !step.expected || *step.expected == result;
  const ForeignCode foreign = ForeignOrNone(result, stepLibrary_);
  const std::string name = CodeNameFrom(result, stepLibrary_);
  if (json_) {
    std::string out =
        "{\"line\": " + std::to_string(step.line) + ", \"step\": " + JsonQuote(step.text) +
        ", \"result\": " + std::to_string(result) + ", \"name\": " + JsonQuote(name) +
        ", \"expected\": " + (step.expected ? JsonQuote(CodeName(*step.expected)) : "null") +
        ", \"ok\": " + (expected && failure.empty() ? "true" : "false");
    for (const auto& [field, value] : fields) out += ", " + JsonQuote(field) + ": " + value;
    if (!foreign.protocol.empty() || !foreign.library.empty()) {
      out += ", \"protocolCode\": " + ForeignCodeJson(foreign);
    }
    if (!failure.empty()) out += ", \"failure\": " + JsonQuote(failure);
    std::printf("%s}\n", out.c_str());
  } else {
    std::printf("line %d: %s -> %s%s%s%s%s\n", step.line, step.text.c_str(), name.c_str(),
                details.empty() ? "" : ": ", details.c_str(),
                expected ? "" : (" (expected " + CodeName(*step.expected) + ")").c_str(),
                expected && !failure.empty() ? (" (" + failure + ")").c_str() : "");
  }
  // Flushed before anything goes to stderr, so the step's line comes before its explanation when
  // both streams share a terminal.
  std::fflush(stdout);
  if (!expected) {
    std::fprintf(stderr, "mirvactl: line %d: unexpected %s", step.line,
                 CodeHead(result, stepLibrary_).c_str());
    const std::string why = foreign.name.empty() && foreign.protocol.empty()
                                ? CodeExplanation(result)
                                : ForeignCodeText(result, foreign);
    std::fprintf(stderr, "%s%s\n", why.empty() ? "" : ": ", why.c_str());
    return false;
  }
  // failure covers a step whose result code was as expected but which failed all the same, for
  // example a reply with the wrong status word.
  if (!failure.empty()) {
    std::fprintf(stderr, "mirvactl: line %d: %s\n", step.line, failure.c_str());
    return false;
  }
  return true;
}

// Long waits count the seconds on a terminal, so that a pause is not taken
// for a hang; redirected output gets no progress text.
void ScriptRunner::Wait(const Step& step) const {
  if (json_) {
    std::printf("{\"line\": %d, \"step\": %s, \"ok\": true}\n", step.line,
                JsonQuote(step.text).c_str());
  } else {
    std::printf("line %d: %s\n", step.line, step.text.c_str());
  }
  std::fflush(stdout);
  if (step.param <= 1000 || !tool_os::StderrIsTerminal()) {
    tool_os::WaitDispatching(step.param);
    return;
  }
  // Rounds up to whole seconds: 2500 ms gives a total of 3, waited as slices of 1000, 1000 and 500
  // ms.
  const uint32_t total = (step.param + 999) / 1000;
  uint32_t left = step.param;
  for (uint32_t second = 1; left > 0; ++second) {
    std::fprintf(stderr, "\rwaiting %u/%u s", second > total ? total : second, total);
    std::fflush(stderr);
    const uint32_t slice = left < 1000 ? left : 1000;
    tool_os::WaitDispatching(slice);
    left -= slice;
  }
  std::fprintf(stderr, "\r%*s\r", 24, "");
  std::fflush(stderr);
}

bool ScriptRunner::Run(const Step& step) {
  // Reset for each step, so that a library chosen by the previous step does not name this step's
  // codes.
  stepLibrary_ = initLibrary_;
  switch (step.verb) {
    case Verb::kOpen:
      return Open(step);
    case Verb::kClose:
      return Close(step);
    case Verb::kExclusive:
      return Exclusive(step);
    case Verb::kRelease:
      return Release(step);
    case Verb::kSend:
      return Send(step);
    case Verb::kWrite:
      return Write(step);
    case Verb::kRead:
      return Read(step);
    case Verb::kDump:
      return Dump(step);
    case Verb::kVersion:
      return Version(step);
    case Verb::kInit:
      return Init(step);
    case Verb::kTrace:
      return Trace(step);
    case Verb::kWait:
      Wait(step);
      return true;
    case Verb::kEcho:
      if (json_) {
        std::printf("{\"line\": %d, \"echo\": %s}\n", step.line,
                    JsonQuote(step.words.empty() ? "" : step.words[0]).c_str());
      } else {
        std::printf("%s\n", step.words.empty() ? "" : step.words[0].c_str());
      }
      return true;
  }
  return false;
}

bool ScriptRunner::Open(const Step& step) {
  uint16_t session = 0;
  uint8_t lad = 0;
  const uint16_t result =
      library_.OuvrirSession(step.words[0].c_str(), step.words[1].c_str(), &session, &lad);
  std::string details;
  Fields fields;
  if (result == MIRVA_OK) {
    sessions_[step.label] = session;
    auto channel = ladChannels_.find(step.words[1]);
    if (channel != ladChannels_.end()) sessionChannels_[session] = channel->second;
    details = "session " + NumberText(session) + ", LAD " + std::to_string(lad);
    fields = {{"session", std::to_string(session)}, {"lad", std::to_string(lad)}};
  } else {
    // Drops a number left by an earlier open with this label; otherwise later steps would silently
    // act on the old session.
    sessions_.erase(step.label);
  }
  return Report(step, result, details, fields);
}

bool ScriptRunner::Close(const Step& step) {
  uint16_t session = 0;
  if (!Resolve(step.target, sessions_, session)) return false;
  uint16_t exclusivity = 0;
  // Looked up before the close, because a successful close removes the session's channel entry.
  // The label itself stays in sessions_, so a later step can still pass the closed number to the
  // library.
  stepLibrary_ = LibraryOfSession(session);
  const uint16_t result = library_.FermerSession(session, &exclusivity);
  if (result == MIRVA_OK) sessionChannels_.erase(session);
  std::string details;
  Fields fields;
  if (result == MIRVA_E_CONFLICT) {
    details = "held by exclusivity " + NumberText(exclusivity);
    fields = {{"exclusivity", std::to_string(exclusivity)}};
  }
  return Report(step, result, details, fields);
}

// Builds the list the library takes, for example "5:1,7:3" for session 5 at level 1 and session 7
// at level 3. An unresolved label ends the step before the library is called. Codes are named by
// the library of the first session's channel.
bool ScriptRunner::Exclusive(const Step& step) {
  std::string list;
  for (const ExclusivityItem& item : step.items) {
    uint16_t session = 0;
    if (!Resolve(item.session, sessions_, session)) return false;
    if (list.empty()) stepLibrary_ = LibraryOfSession(session);
    list += (list.empty() ? "" : ",") + std::to_string(session) + ":" + std::to_string(item.level);
  }
  char holderClient[MIRVA_CLIENT_NAME_MAX + 1] = {};
  char holderLad[MIRVA_LAD_NAME_MAX + 1] = {};
  uint16_t number = 0;
  const uint16_t result = library_.DebutExclusivite(list.c_str(), holderClient, holderLad, &number);
  std::string details = "list " + list;
  Fields fields = {{"list", JsonQuote(list)}};
  if (result == MIRVA_OK) {
    exclusivities_[step.label] = number;
    details = "exclusivity " + NumberText(number) + " (" + details + ")";
    fields.push_back({"exclusivity", std::to_string(number)});
  } else {
    exclusivities_.erase(step.label);
    // The buffers have one byte beyond the name limit; setting it to zero ends the text even when
    // the library filled the whole field.
    holderClient[MIRVA_CLIENT_NAME_MAX] = '\0';
    holderLad[MIRVA_LAD_NAME_MAX] = '\0';
    if (holderClient[0] != '\0' || holderLad[0] != '\0') {
      details += ", held by client " + std::string(holderClient) + " on " + holderLad;
      fields.push_back({"holderClient", JsonQuote(holderClient)});
      fields.push_back({"holderLad", JsonQuote(holderLad)});
    }
  }
  return Report(step, result, details, fields);
}

bool ScriptRunner::Release(const Step& step) {
  uint16_t number = 0;
  if (!Resolve(step.target, exclusivities_, number)) return false;
  return Report(step, library_.FinExclusivite(number), "");
}

bool ScriptRunner::Send(const Step& step) {
  uint16_t session = 0;
  if (!Resolve(step.target, sessions_, session)) return false;
  stepLibrary_ = LibraryOfSession(session);
  // An empty vector's data() may be null, so a step without data points at this byte with length
  // 0. The reply buffer likewise gets at least one byte, while replyLength still says 0 for a
  // limit of 0.
  const uint8_t none = 0;
  const uint8_t* data = step.data.empty() ? &none : step.data.data();
  std::vector<uint8_t> reply(step.limit == 0 ? 1 : step.limit);
  const uint32_t sendLength = static_cast<uint32_t>(step.data.size());
  uint32_t replyLength = step.limit;
  const uint16_t result = library_.Echange(session, static_cast<uint16_t>(step.param), data,
                                           &sendLength, reply.data(), &replyLength);
  std::string details;
  Fields fields;
  std::string failure;
  if (result == MIRVA_OK) {
    // Keeps Bytes and HexText inside the buffer if the library reports a longer reply than
    // step.limit.
    if (replyLength > step.limit) replyLength = step.limit;
    details = "reply " + Bytes(reply.data(), replyLength);
    fields = {{"reply", JsonQuote(HexText(reply.data(), replyLength))}};
    if (!step.statusMask.empty()) {
      StatusWordMatches(reply.data(), replyLength, step.statusMask, failure);
    }
  }
  return Report(step, result, details, fields, failure);
}

bool ScriptRunner::Write(const Step& step) {
  uint16_t session = 0;
  if (!Resolve(step.target, sessions_, session)) return false;
  const uint8_t none = 0;
  // The parser caps write data at 65535 bytes, so the cast loses nothing.
  const uint16_t size = static_cast<uint16_t>(step.data.size());
  const uint16_t result = library_.EcritContexte(
      step.selector, session, step.data.empty() ? &none : step.data.data(), &size);
  return Report(step, result,
                result == MIRVA_OK ? "stored " + std::to_string(size) + " bytes" : "");
}

bool ScriptRunner::Read(const Step& step) {
  uint16_t session = 0;
  if (!Resolve(step.target, sessions_, session)) return false;
  std::vector<uint8_t> buffer(step.limit == 0 ? 1 : step.limit);
  uint16_t size = static_cast<uint16_t>(step.limit);
  const uint16_t result = library_.LitContexte(step.selector, session, buffer.data(), &size);
  std::string details;
  Fields fields;
  if (result == MIRVA_OK) {
    const size_t length = size <= step.limit ? size : step.limit;
    details = Bytes(buffer.data(), length);
    fields = {{"data", JsonQuote(HexText(buffer.data(), length))}};
  }
  // With MIRVA_E_SIZE, a size above the offered limit is taken as the length the context really
  // has; a value at or below the limit is not reported.
  if (result == MIRVA_E_SIZE && size > step.limit) {
    details = "the context holds " + std::to_string(size) + " bytes";
  }
  return Report(step, result, details, fields);
}

bool ScriptRunner::Dump(const Step& step) {
  uint16_t session = 0;
  if (!Resolve(step.target, sessions_, session)) return false;
  std::vector<RawRecord> records;
  const uint16_t result = DumpTreeRecords(library_, step.selector, session, records);
  Trees trees;
  std::string error;
  // The trees are built from whatever records arrived, even when the result is not MIRVA_OK. A
  // build error fails the step after its line is printed, even if the result code was the expected
  // one.
  const bool built = BuildTrees(records, trees, error);
  Fields fields = {{"records", std::to_string(records.size())}};
  if (built && result == MIRVA_OK) {
    fields.push_back(step.selector == MIRVA_TREE_SESSION
                         ? Fields::value_type{"sessionTree", SessionTreeJson(trees)}
                         : Fields::value_type{"resourceTree", ResourceTreeJson(trees)});
  }
  const bool ok = Report(step, result, std::to_string(records.size()) + " records", fields);
  if (!built) {
    std::fprintf(stderr, "mirvactl: line %d: %s\n", step.line, error.c_str());
    return false;
  }
  if (result == MIRVA_OK && !json_) {
    const TreeSelection selection =
        step.selector == MIRVA_TREE_SESSION ? TreeSelection::kSessions : TreeSelection::kResources;
    std::printf("%s", Indent(RenderText(trees, selection), "    ").c_str());
  }
  return ok;
}

bool ScriptRunner::Version(const Step& step) {
  char version[4] = {};
  std::vector<MirvaIdentEntry> entries(256);
  uint16_t count = static_cast<uint16_t>(entries.size());
  const uint16_t result = library_.LireVersion(version, &count, entries.data());
  std::string details = "version " + VersionText(version);
  std::string protocols;
  if (result == MIRVA_OK) {
    // Bounded by the table as well as by count, since count comes back from the library. Each
    // version is taken as exactly four characters, with no search for a terminator.
    for (uint16_t i = 0; i < count && i < entries.size(); ++i) {
      details += (i == 0 ? "; protocol " : ", protocol ") + std::to_string(entries[i].protocol) +
                 " version " + std::string(entries[i].version, 4);
      protocols += (i == 0 ? "" : ", ") + std::string("{\"protocol\": ") +
                   std::to_string(entries[i].protocol) +
                   ", \"version\": " + JsonQuote(std::string(entries[i].version, 4)) + "}";
    }
  }
  return Report(
      step, result, details,
      {{"version", JsonQuote(VersionText(version))}, {"protocols", "[" + protocols + "]"}});
}

bool ScriptRunner::Init(const Step& step) {
  uint16_t propagErr = 0;
  // The parser stores TYPE in param and INDEX in limit, each at most 65535.
  const uint16_t type = static_cast<uint16_t>(step.param);
  const uint16_t index = static_cast<uint16_t>(step.limit);
  const uint16_t result = library_.InitMirva(type, index, &propagErr);
  char name[32];
  // Type 1 and index 3 give mirva103.trc. The longest name, with two five-digit numbers, has 19
  // characters and fits. It is kept whatever the result code, and a later trace step without FILE
  // reads that file.
  std::snprintf(name, sizeof name, "mirva%01u%02u.trc", type, index);
  traceName_ = name;
  return Report(step, result, "PropagErrABMAT " + std::to_string(propagErr));
}

bool ScriptRunner::Trace(const Step& step) {
  // The directory and the name are joined as they are, so the separator has to come with the
  // directory.
  const std::string path = step.words.empty() ? ConfiguredTraceDir(iniPath_) + traceName_
                                              : tool_os::TargetPath(step.words[0]);
  std::vector<uint8_t> file;
  std::vector<RawRecord> records;
  Trees trees;
  std::string error;
  std::string reason;
  if (!ReadWholeFile(path, file, reason))
    error = "cannot open the trace file " + path + ": " + reason;
  // error also steers the stages: each one runs if those before left it empty, and the branches
  // below test it to tell success from failure. An expected code on the step is not looked at, as
  // there is no library result to compare.
  if (error.empty() && SplitTraceFile(file, records, error)) BuildTrees(records, trees, error);
  if (json_) {
    std::string out = "{\"line\": " + std::to_string(step.line) +
                      ", \"step\": " + JsonQuote(step.text) +
                      ", \"ok\": " + (error.empty() ? "true" : "false");
    if (error.empty()) {
      out += ", \"records\": " + std::to_string(records.size()) +
             ", \"sessionTree\": " + SessionTreeJson(trees) +
             ", \"resourceTree\": " + ResourceTreeJson(trees);
    } else {
      out += ", \"failure\": " + JsonQuote(error);
    }
    std::printf("%s}\n", out.c_str());
  } else if (error.empty()) {
    std::printf("line %d: %s: %s records\n", step.line, step.text.c_str(),
                std::to_string(records.size()).c_str());
    std::printf("%s", Indent(RenderText(trees), "    ").c_str());
  } else {
    std::printf("line %d: %s -> failed\n", step.line, step.text.c_str());
  }
  std::fflush(stdout);
  if (!error.empty()) {
    std::fprintf(stderr, "mirvactl: line %d: %s\n", step.line, error.c_str());
    return false;
  }
  return true;
}

}  // namespace mirvactl
