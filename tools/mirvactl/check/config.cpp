// The configuration walk of `mirvactl check`: the same keys, defaults,
// ranges and order as the library's loader, through the same profile
// functions, so that the first refusal found here is the one the library
// reports, with the section, key and value that caused it.
#include "check/config.h"

#include <algorithm>
#include <set>

#include "check/ini_layout.h"
#include "mirva.h"
#include "os.h"
#include "platform/platform.h"
#include "shared/decimal_value.h"

namespace mirvactl {

namespace {

// A default no file can hold: tells a missing key from an empty one.
constexpr const char* kAbsent = "\x01";

// Section names present in the file, lower case (the profile functions
// match them without regard to case).
std::set<std::string> SectionsOf(const std::string& iniPath) {
  // Names are folded with Lower here and again at each lookup, so [CANAL1] in the file answers for
  // Canal1.
  std::set<std::string> sections;
  for (const IniSection& section : ScanIni(iniPath)) sections.insert(Lower(section.name));
  return sections;
}

// Where a name was read, so that CheckNames can cite both places of a clash.
struct NameUse {
  std::string name;
  std::string section;
  std::string key;
};

// One pass over one file. The Read methods go down from channel to PAD to LAD, collecting
// channels, protocols and names in review_ and names_; Refuse sets failed_, which stops the
// descent, while warnings let it go on.
class ConfigWalk {
 public:
  explicit ConfigWalk(const std::string& iniPath)
      : path_(iniPath), sections_(SectionsOf(iniPath)) {}

  ConfigReview Run() {
    // The map goes from the lower-case name to the name as shown; every section the walk asks for
    // is added, whether the file has it or not.
    review_.readSections = {{"config", "CONFIG"}, {"dir", "DIR"}, {"trace", "TRACE"}};
    ReadConfigSection();
    for (int32_t n = 1; ok() && n <= channelCount_; ++n) ReadChannel(n);
    // The trace keys and the names are looked at even after a refusal. Both steps add only
    // warnings, so they do not change ok(); CheckNames then covers the names read up to the
    // refusal.
    ReadTraceKeys();
    CheckNames();
    review_.complete = ok();
    // This walk reads no key of the protocol sections, but the protocols its channels use make
    // them count as read.
    for (const UsedProtocol& used : review_.protocols) {
      const std::string section = "Protocole" + std::to_string(used.protocol);
      review_.readSections.emplace(Lower(section), section);
    }
    // A member is not moved on return by itself, hence the move. It empties review_, so Run serves
    // once per object.
    return std::move(review_);
  }

 private:
  bool ok() const { return !failed_; }

  // The raw text of a key, as the profile functions give it; nullopt-like
  // kAbsent when the key is missing.
  std::string Raw(const std::string& section, const std::string& key) {
    char buffer[512] = {};
    mirva::platform::ProfileString(section.c_str(), key.c_str(), kAbsent, buffer, sizeof buffer,
                                   path_.c_str());
    return buffer;
  }
  bool Present(const std::string& raw) const { return raw != kAbsent; }
  std::string Shown(const std::string& raw) const { return Present(raw) ? raw : ""; }

  // Callers pass a fallback outside the valid range for a required key (256, 1000, 65535), so that
  // a missing key fails the same test as a bad value; Missing then picks the message.
  int32_t Int(const std::string& section, const std::string& key, int32_t fallback) {
    WarnCommentText(section, key, /*number=*/true);
    return static_cast<int32_t>(
        mirva::platform::ProfileInt(section.c_str(), key.c_str(), fallback, path_.c_str()));
  }
  std::string Text(const std::string& section, const std::string& key) {
    WarnCommentText(section, key, /*number=*/false);
    const std::string raw = Raw(section, key);
    return Shown(raw);
  }

  // The key is read again as text, so the finding shows what the file holds and not the number
  // made of it: NbPAD=abc is shown as "abc". A missing key is shown as empty.
  void Add(Severity severity, uint16_t code, const std::string& section, const std::string& key,
           const std::string& message) {
    const std::string raw = key.empty() ? kAbsent : Raw(section, key);
    review_.findings.push_back({severity, code, section, key, Shown(raw), message});
  }
  // The one place that sets failed_. Callers return right after it and the loops test ok(), so a
  // walk holds at most one refusal.
  void Refuse(uint16_t code, const std::string& section, const std::string& key,
              const std::string& message) {
    Add(Severity::kError, code, section, key, message);
    failed_ = true;
  }
  bool Missing(const std::string& section, const std::string& key) {
    return !Present(Raw(section, key));
  }

  // ';' starts a comment only at the start of a line: after a value it is
  // part of the value.
  void WarnCommentText(const std::string& section, const std::string& key, bool number) {
    const std::string raw = Raw(section, key);
    if (!Present(raw)) return;
    size_t at = std::string::npos;
    // A mark counts only after a blank, so the search starts at the second character: "3 ; lanes"
    // is flagged, "a;b" and a value that begins with ';' are not.
    for (size_t i = 1; i < raw.size() && at == std::string::npos; ++i) {
      if ((raw[i] == ';' || raw[i] == '#') && (raw[i - 1] == ' ' || raw[i - 1] == '\t')) at = i;
    }
    if (at == std::string::npos) return;
    Add(Severity::kWarning, 0, section, key,
        number ? "text after the number looks like a comment: ';' starts a comment only at the "
                 "start of a line (the number is read, the text ignored; put the comment on a "
                 "line of its own)"
               : "text after the value looks like a comment, but the library keeps it in the "
                 "value: ';' starts a comment only at the start of a line");
  }

  // A section the counts ask for but the file lacks: every key of it takes
  // its default, which the library then refuses.
  void WarnMissingSection(const std::string& section, const std::string& countSection,
                          const std::string& countKey) {
    // The warning goes to the key that holds the count, since the missing section has no line to
    // point to.
    if (sections_.count(Lower(section)) != 0) return;
    Add(Severity::kWarning, 0, countSection, countKey,
        "counts more sections than the file has: [" + section + "] is missing");
  }

  void ReadConfigSection() {
    // Only the low 16 bits count: 65537 passes as 1, while -1 becomes 65535 and is refused.
    const int32_t propagate = Int("CONFIG", "PropagErrABMAT", 1) & 0xFFFF;
    if (propagate != 0 && propagate != 1) {
      Refuse(MIRVA_E_BAD_CONFIG, "CONFIG", "PropagErrABMAT", "must be 0 or 1");
      return;
    }
    channelCount_ = Int("CONFIG", "NbCanaux", 1000);
    // 1000 is the fallback, so a missing key and a written 1000 share one code. Other values out
    // of range, such as 300 or 0, get the count code below.
    if (channelCount_ == 1000) {
      Refuse(MIRVA_E_BAD_CONFIG, "CONFIG", "NbCanaux",
             Missing("CONFIG", "NbCanaux") ? "is missing: set the number of channels, 1 to 255"
                                           : "must be 1 to 255");
    } else if (channelCount_ > 255 || channelCount_ <= 0) {
      Refuse(MIRVA_E_BAD_COUNT, "CONFIG", "NbCanaux", "must be 1 to 255");
    }
  }

  void ReadChannel(int32_t n) {
    const std::string section = "Canal" + std::to_string(n);
    review_.readSections.emplace(Lower(section), section);
    WarnMissingSection(section, "CONFIG", "NbCanaux");
    // The low 8 bits are kept: 256 becomes 0 and is refused, 257 passes as 1.
    const int32_t type = Int(section, "Tcanal", 0) & 0xFF;
    const std::string index = Text(section, "Index").substr(0, 39);
    // After the mask -1 is 65535 too, so it gets the code of a missing key, with the range as its
    // message; 65536 becomes 0 and passes.
    const int32_t protocol = Int(section, "Protocole", 65535) & 0xFFFF;
    // The value is not used; the call is there for its comment warning. All four keys are read
    // before the first test, so a refusal does not hide their warnings, and the tests then run in
    // the order protocol, type, index.
    Int(section, "Tconnexion", 1);
    if (protocol == 65535) {
      return Refuse(MIRVA_E_NO_PROTOCOL_KEY, section, "Protocole",
                    Missing(section, "Protocole") ? "is missing: every channel names its protocol"
                                                  : "must be 0 to 99");
    }
    if (protocol > 99) return Refuse(MIRVA_E_BAD_PROTOCOL, section, "Protocole", "must be 0 to 99");
    if (type == 0) {
      return Refuse(MIRVA_E_BAD_CHANNEL, section, "Tcanal",
                    Missing(section, "Tcanal") ? "is missing: the channel type, 1 to 255"
                                               : "must be 1 to 255 (only its low 8 bits count)");
    }
    if (index.empty()) return Refuse(MIRVA_E_BAD_CHANNEL, section, "Index", "is missing or empty");
    // The channel must be in the list before its PADs are read, because ReadName adds each main
    // LAD name to the last channel.
    AddChannel(section, index, static_cast<unsigned>(protocol));
    // Read for the comment warning alone; any text is accepted.
    Text(section, "Caracteristiques");
    // Each protocol is listed once, with the first channel section that uses it.
    if (std::none_of(
            review_.protocols.begin(), review_.protocols.end(),
            [&](const UsedProtocol& used) { return used.protocol == unsigned(protocol); })) {
      review_.protocols.push_back({static_cast<unsigned>(protocol), section});
    }
    const int32_t pads = Int(section, "NbPAD", 256);
    if (pads > 255 || pads < 1)
      return Refuse(MIRVA_E_BAD_COUNT, section, "NbPAD", "must be 1 to 255");
    // A refusal inside a PAD ends this loop and, through ok(), the one over the channels.
    for (int32_t j = 1; ok() && j <= pads; ++j) ReadPad(section, j);
  }

  // The channel enters the tree; whether it can serve is decided once its
  // LADs are known (check/channels).
  void AddChannel(const std::string& section, const std::string& index, unsigned protocol) {
    // 16 bits, as the library keeps it: "-5" is 65531, "65537" is 1.
    const auto number = static_cast<uint16_t>(mirva::tree::DecimalValue(index.c_str()));
    // The LAD list starts empty and fills as the PADs are read. The number is not tested here: one
    // out of range does not stop the walk.
    review_.channels.push_back({section, index, number, protocol, {}});
  }

  // The PAD or LAD number of its section, 0 to 255 (256 stands for missing).
  bool ReadNumber(const std::string& section, const std::string& key, uint16_t code) {
    // Nothing is masked here, so 256 and -1 are both refused.
    const int32_t number = Int(section, key, 256);
    if (number <= 255 && number >= 0) return true;
    Refuse(code, section, key,
           Missing(section, key) ? "is missing: the " + key + " number, 0 to 255"
                                 : std::string("must be 0 to 255"));
    return false;
  }

  // Section names grow with the level: PAD 2 of Canal1 is [Canal1.PAD2], and its third LAD is
  // [Canal1.PAD2.LAD3]. The figures are positions in the count, not the PAD or LAD numbers, which
  // are keys of their own.
  void ReadPad(const std::string& channel, int32_t j) {
    const std::string section = channel + ".PAD" + std::to_string(j);
    review_.readSections.emplace(Lower(section), section);
    WarnMissingSection(section, channel, "NbPAD");
    if (!ReadNumber(section, "PAD", MIRVA_E_BAD_PAD)) return;
    const int32_t lads = Int(section, "NbLAD", 256);
    if (lads > 255 || lads < 1)
      return Refuse(MIRVA_E_BAD_COUNT, section, "NbLAD", "must be 1 to 255");
    for (int32_t k = 1; ok() && k <= lads; ++k) ReadLad(section, k);
  }

  void ReadLad(const std::string& pad, int32_t k) {
    const std::string section = pad + ".LAD" + std::to_string(k);
    review_.readSections.emplace(Lower(section), section);
    WarnMissingSection(section, pad, "NbLAD");
    if (!ReadNumber(section, "LAD", MIRVA_E_BAD_LAD)) return;
    if (!ReadName(section, "NomLAD")) return;
    // NbAlias is optional: without it the LAD has no alias. Aliases must run from NomAlias1
    // without a gap, as an absent one within the count is refused.
    const int32_t aliases = Int(section, "NbAlias", 0);
    if (aliases > 255 || aliases < 0) {
      return Refuse(MIRVA_E_BAD_COUNT, section, "NbAlias", "must be 0 to 255");
    }
    for (int32_t m = 1; ok() && m <= aliases; ++m) {
      ReadName(section, "NomAlias" + std::to_string(m));
    }
  }

  bool ReadName(const std::string& section, const std::string& key) {
    const std::string name = Text(section, key);
    if (name.empty()) {
      Refuse(MIRVA_E_BAD_NAME, section, key,
             Missing(section, key) ? "is missing" + CountedBy(key) : "is empty");
      return false;
    }
    // The size counts bytes, so an accented letter stored in UTF-8 takes two of the eight.
    if (name.size() > 8) {
      Refuse(MIRVA_E_BAD_NAME, section, key,
             "is " + std::to_string(name.size()) + " characters long; a name has 1 to 8");
      return false;
    }
    // Main names and aliases both go to names_ for the clash check; only main names go to the
    // channel's list, which the messages about unusable LADs print.
    names_.push_back({name, section, key});
    if (key == "NomLAD" && !review_.channels.empty()) review_.channels.back().lads.push_back(name);
    return true;
  }

  static std::string CountedBy(const std::string& key) {
    return key == "NomLAD" ? ": every LAD has a main name"
                           : " (NbAlias counts more aliases than the section has)";
  }

  void ReadTraceKeys() {
    const std::string dir = Text("DIR", "DirExe");
    // Read for its comment warning only.
    Int("TRACE", "FreqEnreg", 0);
    // An absent or empty directory raises no warning. Either separator is accepted on both
    // targets.
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return;
    // With DirExe=/var/log the trace file would be /var/logmirva.trc.
    Add(Severity::kWarning, 0, "DIR", "DirExe",
        std::string("does not end with a separator: the trace file would be ") + dir +
            "mirva.trc; write " + dir + tool_os::PathSeparator());
  }

  // Names are matched exactly: a repeated name reaches one LAD only, and
  // names that differ in case are two names.
  void CheckNames() {
    for (size_t i = 0; i < names_.size(); ++i) {
      // Each pair is compared once, in reading order, so b is always the later one and carries the
      // warning. A name used in three sections gives three warnings.
      for (size_t j = i + 1; j < names_.size(); ++j) {
        const NameUse& a = names_[i];
        const NameUse& b = names_[j];
        // The same name twice within one section, as main name and alias, reaches the same LAD and
        // raises nothing.
        if (a.name == b.name && a.section != b.section) {
          Add(Severity::kWarning, 0, b.section, b.key,
              "the name " + a.name + " is also [" + a.section + "] " + a.key +
                  ": a session by that name always reaches this later LAD");
        } else if (a.name != b.name && Lower(a.name) == Lower(b.name)) {
          Add(Severity::kWarning, 0, b.section, b.key,
              "differs from [" + a.section + "] " + a.key + "=" + a.name +
                  " only by case: names are matched exactly, so these are two names");
        }
      }
    }
  }

  std::string path_;
  // Lower-case names, gathered once before the walk starts.
  std::set<std::string> sections_;
  ConfigReview review_;
  // In reading order, which CheckNames relies on to tell the later LAD from the earlier.
  std::vector<NameUse> names_;
  // Holds the count as read, even a refused one; it is used only while ok().
  int32_t channelCount_ = 0;
  // Once set it stays set, and it decides whether the review is complete.
  bool failed_ = false;
};

}  // namespace

ConfigReview ReviewConfiguration(const std::string& iniPath) {
  return ConfigWalk(iniPath).Run();
}

}  // namespace mirvactl
