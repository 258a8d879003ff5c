// Running the steps of a "mirvactl run" script against the loaded library:
// each step prints one line with its result code by name, and details.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "library.h"
#include "script.h"

namespace mirvactl {

class ScriptRunner {
 public:
  // iniPath: the configuration in use, for the default trace file.
  ScriptRunner(const MirvaLibrary& library, std::string iniPath);

  // Runs a step; false when its result was not the expected one, or the
  // step could not be carried out (the reason went to stderr).
  bool Run(const Step& step);

 private:
  bool Resolve(const Reference& ref, const std::map<std::string, uint16_t>& bound,
               uint16_t& number) const;
  // Prints the step's line; false (with an explanation) when unexpected.
  bool Report(const Step& step, uint16_t result, const std::string& details) const;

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

  const MirvaLibrary& library_;
  std::string iniPath_;
  std::string traceName_ = "mirva.trc";
  std::map<std::string, uint16_t> sessions_;
  std::map<std::string, uint16_t> exclusivities_;
};

// "0345" -> "03.45".
std::string VersionText(const char version[4]);

}  // namespace mirvactl
