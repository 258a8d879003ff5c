// Unknown section and key names, with the closest known one.
#include "check/names.h"

#include <algorithm>
#include <array>
#include <regex>
#include <string_view>

#include "check/ini_layout.h"
#include "shared/lock_location.h"

namespace mirvactl {

namespace {

// The sections the library reads, by the shape of their name, and the keys
// it reads in each ("NomAlias" stands for NomAlias1, NomAlias2, ...).
struct SectionKind {
  const char* pattern;
  std::vector<std::string_view> keys;
};

const std::vector<SectionKind>& Kinds() {
  static const std::vector<SectionKind> kinds = {
      {"config",
       {"PropagErrABMAT", "NbCanaux", mirva::config::kSystemExclusivityKey,
        mirva::config::kLockGroupKey}},
      {"dir", {"DirExe"}},
      {"trace", {"FreqEnreg"}},
      {"canal[0-9]+", {"Tcanal", "Index", "Tconnexion", "Protocole", "NbPAD", "Caracteristiques"}},
      {"canal[0-9]+\\.pad[0-9]+", {"PAD", "NbLAD"}},
      {"canal[0-9]+\\.pad[0-9]+\\.lad[0-9]+", {"LAD", "NomLAD", "NbAlias", "NomAlias"}},
      {"protocole[0-9]+", {"NomLib"}},
  };
  return kinds;
}

// Sections of the project's protocol libraries: their keys are theirs.
constexpr std::array<const char*, 3> kProtocolSections = {"simulateur", "pcsc",
                                                          "pcsc\\.lecteur[0-9]+"};

bool Matches(const std::string& lowerName, const char* pattern) {
  return std::regex_match(lowerName, std::regex(pattern));
}

const SectionKind* KindOf(const std::string& lowerName) {
  for (const SectionKind& kind : Kinds()) {
    if (Matches(lowerName, kind.pattern)) return &kind;
  }
  return nullptr;
}

// Edits (insert, delete, replace) from a to b, case ignored.
size_t Distance(const std::string& a, const std::string& b) {
  const std::string x = Lower(a);
  const std::string y = Lower(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The closest of candidates to name, when it is close enough to be a slip
// of the keyboard (one edit in a short name, two otherwise); "" otherwise.
std::string Closest(const std::string& name, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = 3;
  for (const std::string& candidate : candidates) {
    const size_t distance = Distance(name, candidate);
    const size_t allowed = candidate.size() <= 4 ? 1 : 2;
    if (distance <= allowed && distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

bool KnownKey(const SectionKind& kind, const std::string& key) {
  const std::string lower = Lower(key);
  for (std::string_view known : kind.keys) {
    if (known == "NomAlias") {
      if (std::regex_match(lower, std::regex("nomalias[0-9]+"))) return true;
    } else if (lower == Lower(std::string(known))) {
      return true;
    }
  }
  return false;
}

Finding Warning(const std::string& section, const std::string& key, const std::string& message) {
  return {Severity::kWarning, 0, section, key, "", message};
}

void ReviewKeys(const IniSection& section, const SectionKind& kind, Findings& findings) {
  std::vector<std::string> known;
  for (std::string_view key : kind.keys) {
    known.emplace_back(key == "NomAlias" ? "NomAlias1" : key);
  }
  for (const std::string& key : section.keys) {
    if (KnownKey(kind, key)) continue;
    const std::string closest = Closest(key, known);
    findings.push_back(
        Warning(section.name, key,
                "is not a key the library reads in this section" +
                    (closest.empty() ? std::string() : ": did you mean " + closest + "?")));
  }
}

// The names a misspelt section most likely meant: the sections the library
// reads here, and those of the project's protocol libraries.
std::vector<std::string> KnownSections(const ConfigReview& review) {
  std::vector<std::string> known = {"Simulateur", "PCSC"};
  for (const auto& [lower, shown] : review.readSections) known.push_back(shown);
  return known;
}

}  // namespace

Findings ReviewNames(const std::string& iniPath, const ConfigReview& review) {
  Findings findings;
  const std::vector<std::string> known = KnownSections(review);
  for (const IniSection& section : ScanIni(iniPath)) {
    const std::string lower = Lower(section.name);
    const SectionKind* kind = KindOf(lower);
    if (kind != nullptr && review.readSections.count(lower) != 0) {
      ReviewKeys(section, *kind, findings);
      continue;
    }
    if (std::any_of(kProtocolSections.begin(), kProtocolSections.end(),
                    [&](const char* pattern) { return Matches(lower, pattern); })) {
      continue;
    }
    if (kind != nullptr) {
      // After a refused key the library stops reading: what follows is
      // unread for that reason, said above.
      if (review.complete) {
        findings.push_back(Warning(section.name, "",
                                   "is not read: no count and no channel's protocol reaches it"));
      }
      continue;
    }
    const std::string closest = Closest(section.name, known);
    if (!closest.empty()) {
      findings.push_back(Warning(
          section.name, "", "is not a section the library reads: did you mean [" + closest + "]?"));
    }
  }
  return findings;
}

}  // namespace mirvactl
