// Running the steps of a "mirvactl run" script against the loaded library:
// each step prints one line with its result code by name, and details.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "library/library.h"
#include "script/script.h"

namespace mirvactl {

class ScriptRunner {
 public:
  // iniPath: the configuration in use, for the default trace file. json:
  // one JSON object per step on one line instead of the text lines.
  ScriptRunner(const MirvaLibrary& library, std::string iniPath, bool json = false);

  // Runs a step; false when its result was not the expected one, or the
  // step could not be carried out (the reason went to stderr).
  bool Run(const Step& step);

 private:
  bool Resolve(const Reference& ref, const std::map<std::string, uint16_t>& bound,
               uint16_t& number) const;
  // JSON members of a step's object beyond the common ones: name, raw value.
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Prints the step's line (or object); false (with an explanation on
  // stderr) when the result is unexpected or failure says why the step failed.
  bool Report(const Step& step, uint16_t result, const std::string& details,
              const Fields& fields = {}, const std::string& failure = "") const;
  void Wait(const Step& step) const;

  bool Open(const Step& step);
  bool Close(const Step& step);
  bool Exclusive(const Step& step);
  bool Release(const Step& step);
  bool Send(const Step& step);
  bool Write(const Step& step);
  bool Read(const Step& step);
  bool Dump(const Step& step);
  bool Version(const Step& step);
  bool Init(const Step& step);
  bool Trace(const Step& step);

  // The NomLib whose table names a protocol library's code in the step's
  // result: the session's channel's, else the one initialisation reports.
  std::string LibraryOfSession(uint16_t session) const;

  const MirvaLibrary& library_;
  std::string iniPath_;
  std::string initLibrary_;
  std::string stepLibrary_;
  std::map<uint16_t, std::string> sessionChannels_;  // session number -> its channel
  std::map<std::string, std::string> ladChannels_;   // LAD name or alias -> its channel
  bool json_ = false;
  std::string traceName_ = "mirva.trc";
  std::map<std::string, uint16_t> sessions_;
  std::map<std::string, uint16_t> exclusivities_;
};

// Whether a reply's last two bytes match a status-word mask ("61xx"); the
// reason when they do not.
bool StatusWordMatches(const uint8_t* reply, size_t length, const std::string& mask,
                       std::string& reason);

// "0345" -> "03.45".
std::string VersionText(const char version[4]);

// What LireVersion answers: the status, the version as text and the
// identified protocol libraries, the table cut to what the library handed
// out (it hands the table out even when the initialisation failed).
struct LibraryVersion {
  uint16_t status = MIRVA_OK;
  std::string version;
  std::vector<MirvaIdentEntry> protocols;
};
LibraryVersion ReadLibraryVersion(const MirvaLibrary& library);

}  // namespace mirvactl
